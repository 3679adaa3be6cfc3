#pragma once

// RIFF/WAVE files built byte by byte: chunks in any order, declared sizes that may lie,
// pad bytes that may be missing and bytes after the RIFF extent.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace quellmarks::live::test
{

using Bytes = std::vector<uint8_t>;

inline void put16 (Bytes& b, uint32_t v)
{
    b.push_back (static_cast<uint8_t> (v));
    b.push_back (static_cast<uint8_t> (v >> 8));
}

inline void put32 (Bytes& b, uint32_t v)
{
    put16 (b, v & 0xffff);
    put16 (b, v >> 16);
}

inline void putTag (Bytes& b, const std::string& tag)
{
    b.insert (b.end(), tag.begin(), tag.end());
}

struct Format
{
    uint16_t tag = 1; // 1 integer PCM, 3 float
    uint16_t channels = 2;
    uint32_t rate = 48000;
    uint16_t bits = 16;
    std::optional<uint16_t> blockAlign; // default channels * bits / 8
    size_t bodySize = 16;
};

inline Bytes fmtBody (const Format& f)
{
    const uint16_t align = f.blockAlign.value_or (static_cast<uint16_t> (f.channels * f.bits / 8));
    Bytes b;
    put16 (b, f.tag);
    put16 (b, f.channels);
    put32 (b, f.rate);
    put32 (b, f.rate * align);
    put16 (b, align);
    put16 (b, f.bits);
    b.resize (f.bodySize, 0);
    return b;
}

/** Little-endian samples of `bits` each, as a data chunk body. */
inline Bytes pcmBody (const std::vector<int32_t>& samples, int bits)
{
    Bytes b;
    for (const auto s : samples)
        for (int i = 0; i < bits / 8; ++i)
            b.push_back (static_cast<uint8_t> (static_cast<uint32_t> (s) >> (8 * i)));
    return b;
}

struct Chunk
{
    std::string id;
    Bytes body;
    std::optional<uint32_t> declaredSize; // default body size
    bool pad = true;                      // odd bodies get their pad byte
};

inline Chunk fmtChunk (const Format& f = {})
{
    return {"fmt ", fmtBody (f)};
}

inline Chunk dataChunk (const Bytes& body)
{
    return {"data", body};
}

struct Riff
{
    std::vector<Chunk> chunks;
    std::string head = "RIFF";
    std::string form = "WAVE";
    std::optional<uint32_t> riffSize; // default: the chunks exactly
    Bytes trailing;                   // after the RIFF extent
};

inline Bytes wavBytes (const Riff& riff)
{
    Bytes body;
    putTag (body, riff.form);
    for (const auto& c : riff.chunks)
    {
        putTag (body, c.id);
        put32 (body, c.declaredSize.value_or (static_cast<uint32_t> (c.body.size())));
        body.insert (body.end(), c.body.begin(), c.body.end());
        if (c.pad && c.body.size() % 2 == 1)
            body.push_back (0);
    }

    Bytes file;
    putTag (file, riff.head);
    put32 (file, riff.riffSize.value_or (static_cast<uint32_t> (body.size())));
    file.insert (file.end(), body.begin(), body.end());
    file.insert (file.end(), riff.trailing.begin(), riff.trailing.end());
    return file;
}

} // namespace quellmarks::live::test

/*
 * Appends fixed-width little-endian integers, IEEE bit patterns and count-prefixed strings and
 * lists to a growing byte vector. Every integer and float helper ends in appendLittleEndian, so
 * byte order is decided in one place. A blob is opened by beginCanonicalBytes, which writes the
 * policy identifier first, and callers then append fields in a fixed order.
 */
#include "CanonicalBytes.h"

#include <bit>
#include <cmath>
#include <stdexcept>

namespace quellmarks::live
{

void appendLittleEndian (CanonicalBytes& bytes, uint64_t value, int byteCount)
{
    // Any other width throws before anything is written, so the vector is left unchanged.
    if (byteCount != 1 && byteCount != 2 && byteCount != 4 && byteCount != 8)
        throw std::logic_error ("Invalid canonical integer width");

    // One insertion rather than a push_back a byte: the plan keys append millions of words.
    uint8_t little[8];

    // Only the low byteCount bytes survive. For example, value 0x0102 with byteCount 2 writes 0x02
    // and then 0x01, and any higher bytes are dropped.
    for (int i = 0; i < byteCount; ++i)
        little[i] = static_cast<uint8_t> (value >> (8 * i));

    bytes.insert (bytes.end(), little, little + byteCount);
}

void appendU8 (CanonicalBytes& bytes, uint8_t value)
{
    bytes.push_back (value);
}

void appendU32 (CanonicalBytes& bytes, uint32_t value)
{
    appendLittleEndian (bytes, value, 4);
}

void appendU64Le (CanonicalBytes& bytes, uint64_t value)
{
    appendLittleEndian (bytes, value, 8);
}

void appendWords (CanonicalBytes& bytes, std::initializer_list<uint64_t> words)
{
    for (const auto word : words)
        appendU64Le (bytes, word);
}

void appendTimeRange (CanonicalBytes& bytes, const TimeRange& range)
{
    appendWords (bytes, {signedWord (range.start), signedWord (range.end)});
}

void appendTimeRanges (CanonicalBytes& bytes, const std::vector<TimeRange>& ranges)
{
    // The count comes first, so an empty list still writes eight zero bytes.
    appendU64Le (bytes, ranges.size());

    for (const auto& range : ranges)
        appendTimeRange (bytes, range);
}

void appendF32Bits (CanonicalBytes& bytes, float value)
{
    // The 32-bit pattern widens with zeros into the word, so the last four bytes are always zero.
    // For example, 1.0f writes 00 00 80 3F 00 00 00 00.
    appendU64Le (bytes, std::bit_cast<uint32_t> (value));
}

void appendFloat (CanonicalBytes& bytes, float value)
{
    // Checked before appending, so a rejected value leaves the blob as it was.
    if (!std::isfinite (value))
        throw std::invalid_argument ("non-finite analysis feature");

    appendU32 (bytes, std::bit_cast<uint32_t> (value));
}

void appendDouble (CanonicalBytes& bytes, double value)
{
    if (!std::isfinite (value))
        throw std::invalid_argument ("non-finite analysis value");

    appendU64Le (bytes, std::bit_cast<uint64_t> (value));
}

void appendString (CanonicalBytes& bytes, const juce::String& text)
{
    // getNumBytesAsUTF8 excludes the terminator, so no terminator is copied, and a two-byte
    // character such as é counts as 2.
    const auto* utf8 = text.toRawUTF8();
    appendLengthPrefixedString (bytes, std::string_view (utf8, text.getNumBytesAsUTF8()));
}

void appendLengthPrefixedString (CanonicalBytes& bytes, std::string_view text)
{
    appendU64Le (bytes, static_cast<uint64_t> (text.size()));
    bytes.insert (bytes.end(), text.begin(), text.end());
}

CanonicalBytes beginCanonicalBytes (std::string_view policyIdentifier)
{
    CanonicalBytes bytes;
    appendLengthPrefixedString (bytes, policyIdentifier);
    return bytes;
}

} // namespace quellmarks::live

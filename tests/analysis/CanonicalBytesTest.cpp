// Canonical encoders and the FNV-1a hashes. Expected bytes are written out by hand.

#include "analysis/CanonicalBytes.h"
#include "analysis/Fnv1a.h"
#include "analysis/HostMusicalContext.h"
#include "analysis/golden/KeyGoldens.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <optional>
#include <string>

using namespace quellmarks::live;

namespace
{
using Bytes = CanonicalBytes;

// The append runs into a fresh buffer, so the result holds only that encoder's output.
Bytes encoded (const std::function<void (Bytes&)>& append)
{
    Bytes bytes;
    append (bytes);
    return bytes;
}

// Local type with members min, max and mean. It shows that appendFloatTriple writes these three in
// that order.
struct StatsTriple
{
    float min, max, mean;
};

// Local type with four float members. It checks that appendFloatQuad writes them as analysis,
// structure, timing, expectation.
struct Confidence
{
    float analysis, structure, timing, expectation;
};
} // namespace

// Every encoder writes least significant byte first at a fixed width. Two bytes of 0x1234 are 34
// 12, and asking for four bytes of a 64-bit value keeps only its low four. Strings carry an 8-byte
// count of UTF-8 bytes, so "été" is counted as 5, not 3. Floats are written as their IEEE bit
// patterns, so -0.0 stays apart from 0.0.
TEST (CanonicalBytes, EncodersWriteLittleEndianAtFixedWidth)
{
    struct Case
    {
        const char* name;
        std::function<void (Bytes&)> append;
        Bytes expected;
    };

    const std::vector<int32_t> bars { 1, -2 };
    // The u32 vector writes an 8-byte element count and then each element in 4 bytes, so -2
    // appears as fe ff ff ff. An optional writes one flag byte, followed by the value only when
    // one is present.
    const Case cases[] = {
        { "1 of 2 bytes", [] (Bytes& b) { appendLittleEndian (b, 0x1234, 2); }, { 0x34, 0x12 } },
        { "high bits dropped",
          [] (Bytes& b) { appendLittleEndian (b, 0xaabbccdd11223344ull, 4); },
          { 0x44, 0x33, 0x22, 0x11 } },
        { "u8", [] (Bytes& b) { appendU8 (b, 0xfe); }, { 0xfe } },
        { "u32", [] (Bytes& b) { appendU32 (b, 0x01020304u); }, { 0x04, 0x03, 0x02, 0x01 } },
        { "u64",
          [] (Bytes& b) { appendU64Le (b, 0x0102030405060708ull); },
          { 0x08, 0x07, 0x06, 0x05, 0x04, 0x03, 0x02, 0x01 } },
        { "float 1.0", [] (Bytes& b) { appendFloat (b, 1.0f); }, { 0x00, 0x00, 0x80, 0x3f } },
        { "float -0.0", [] (Bytes& b) { appendFloat (b, -0.0f); }, { 0x00, 0x00, 0x00, 0x80 } },
        { "float subnormal",
          [] (Bytes& b) { appendFloat (b, std::numeric_limits<float>::denorm_min()); },
          { 0x01, 0x00, 0x00, 0x00 } },
        { "double -0.0",
          [] (Bytes& b) { appendDouble (b, -0.0); },
          { 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x80 } },
        { "double 0.0", [] (Bytes& b) { appendDouble (b, 0.0); }, Bytes (8, 0x00) },
        { "double 120.5",
          [] (Bytes& b) { appendDouble (b, 120.5); },
          { 0x00, 0x00, 0x00, 0x00, 0x00, 0x20, 0x5e, 0x40 } },
        { "juce string, UTF-8 length",
          [] (Bytes& b) { appendString (b, juce::String (juce::CharPointer_UTF8 ("\xc3\xa9t\xc3\xa9"))); },
          { 0x05, 0, 0, 0, 0, 0, 0, 0, 0xc3, 0xa9, 't', 0xc3, 0xa9 } },
        { "std string",
          [] (Bytes& b) { appendLengthPrefixedString (b, "ab"); },
          { 0x02, 0, 0, 0, 0, 0, 0, 0, 'a', 'b' } },
        { "empty string", [] (Bytes& b) { appendLengthPrefixedString (b, ""); }, Bytes (8, 0x00) },
        { "u32 vector",
          [&bars] (Bytes& b) { appendU32Vector (b, bars); },
          { 0x02, 0, 0, 0, 0, 0, 0, 0, 0x01, 0, 0, 0, 0xfe, 0xff, 0xff, 0xff } },
        { "optional present",
          [] (Bytes& b) { appendOptional (b, std::optional<int64_t> (-1)); },
          { 0x01, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff } },
        { "optional absent", [] (Bytes& b) { appendOptional (b, std::optional<uint64_t>()); }, { 0x00 } },
        { "float triple in member order",
          [] (Bytes& b) {
              // In member order, 0.0, 1.0 and -2.0 become 00000000, 3f800000 and c0000000, each
              // written low byte first.
              appendFloatTriple (b, StatsTriple { 0.0f, 1.0f, -2.0f });
          },
          { 0, 0, 0, 0, 0x00, 0x00, 0x80, 0x3f, 0x00, 0x00, 0x00, 0xc0 } },
        { "float quad in member order",
          [] (Bytes& b) {
              appendFloatQuad (b, Confidence { 1.0f, 0.0f, 0.0f, 0.5f });
          },
          { 0x00, 0x00, 0x80, 0x3f, 0, 0, 0, 0, 0, 0, 0, 0, 0x00, 0x00, 0x00, 0x3f } },
        { "timing context",
          [] (Bytes& b) {
              // The expected 18 bytes are a 1-byte flag, the tempo 2.0 as an 8-byte double, a
              // second 1-byte flag, then 3 and -4 as 4-byte integers.
              appendTimingContext (b, HostMusicalContext { true, 2.0, false, 3, -4 });
          },
          { 0x01, 0, 0, 0, 0, 0, 0, 0x00, 0x40, 0x00, 0x03, 0, 0, 0, 0xfc, 0xff, 0xff, 0xff } },
        { "words, a signed one sign-extended",
          [] (Bytes& b) { appendWords (b, { 0x0102, signedWord (int32_t { -2 }) }); },
          { 0x02, 0x01, 0, 0, 0, 0, 0, 0, 0xfe, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff } },
        { "time range",
          [] (Bytes& b) { appendTimeRange (b, { -1, 0x0100 }); },
          { 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0x00, 0x01, 0, 0, 0, 0, 0, 0 } },
        { "time ranges",
          [] (Bytes& b) { appendTimeRanges (b, { { 1, 2 } }); },
          { 0x01, 0, 0, 0, 0, 0, 0, 0, 0x01, 0, 0, 0, 0, 0, 0, 0, 0x02, 0, 0, 0, 0, 0, 0, 0 } },
        { "float bits -0.0 in a word",
          [] (Bytes& b) { appendF32Bits (b, -0.0f); },
          { 0x00, 0x00, 0x00, 0x80, 0, 0, 0, 0 } },
        { "float bits of a NaN",
          [] (Bytes& b) { appendF32Bits (b, std::numeric_limits<float>::quiet_NaN()); },
          { 0x00, 0x00, 0xc0, 0x7f, 0, 0, 0, 0 } },
        { "policy framing",
          [] (Bytes& b) { b = beginCanonicalBytes ("live-x"); },
          { 0x06, 0, 0, 0, 0, 0, 0, 0, 'l', 'i', 'v', 'e', '-', 'x' } },
    };

    // appendWords writes each word in 8 bytes with no count, and signedWord sign-extends -2 to
    // eight ff-ended bytes. Time ranges are two 8-byte values, and a list of them carries an
    // 8-byte count. appendF32Bits widens the float's bit pattern to 8 bytes and writes a NaN
    // rather than refusing it.
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        EXPECT_EQ (encoded (c.append), c.expected);
    }
}

TEST (CanonicalBytes, EncodersAppendWithoutTouchingWhatIsThere)
{
    // The byte already in the buffer stays first: each encoder only appends after the existing
    // contents.
    Bytes bytes { 0xaa };
    appendU32 (bytes, 1);
    appendU8 (bytes, 2);
    EXPECT_EQ (bytes, (Bytes { 0xaa, 0x01, 0x00, 0x00, 0x00, 0x02 }));
}

// Float encoders throw with "feature" in the message and double encoders with "value", so each
// case checks the exact text. The triple is refused on its last member, so every member is
// checked.
TEST (CanonicalBytes, NonFiniteValuesAreRefused)
{
    constexpr auto nanF = std::numeric_limits<float>::quiet_NaN();
    constexpr auto infF = std::numeric_limits<float>::infinity();
    constexpr auto nanD = std::numeric_limits<double>::quiet_NaN();
    constexpr auto infD = std::numeric_limits<double>::infinity();

    struct Case
    {
        const char* name;
        std::function<void (Bytes&)> append;
        const char* text;
    };

    const Case cases[] = {
        { "float NaN", [] (Bytes& b) { appendFloat (b, nanF); }, "non-finite analysis feature" },
        { "float -inf", [] (Bytes& b) { appendFloat (b, -infF); }, "non-finite analysis feature" },
        { "triple, last member",
          [] (Bytes& b) {
              appendFloatTriple (b, StatsTriple { 0.0f, 0.0f, infF });
          },
          "non-finite analysis feature" },
        { "quad",
          [] (Bytes& b) {
              appendFloatQuad (b, Confidence { nanF, 0.0f, 0.0f, 0.0f });
          },
          "non-finite analysis feature" },
        { "double NaN", [] (Bytes& b) { appendDouble (b, nanD); }, "non-finite analysis value" },
        { "double +inf", [] (Bytes& b) { appendDouble (b, infD); }, "non-finite analysis value" },
        { "timing tempo, even when absent",
          [] (Bytes& b) {
              // The tempo is checked even though the flag before it is false. A context without a
              // tempo must therefore still carry a finite one.
              appendTimingContext (b, HostMusicalContext { false, nanD });
          },
          "non-finite analysis value" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        Bytes bytes;
        // If nothing is thrown, FAIL records the case as accepted. An exception of any other type
        // escapes the catch and fails the whole test.
        try
        {
            c.append (bytes);
            FAIL() << "accepted";
        }
        catch (const std::invalid_argument& e)
        {
            EXPECT_STREQ (e.what(), c.text);
        }
    }
}

TEST (CanonicalBytes, OnlyWidthsOneTwoFourAndEightExist)
{
    for (const int width : { 0, 3, 5, 9 })
    {
        Bytes bytes;
        // A width other than 1, 2, 4 or 8 throws logic_error before any byte is written, so the
        // buffer stays empty.
        EXPECT_THROW (appendLittleEndian (bytes, 1, width), std::logic_error) << width;
        EXPECT_TRUE (bytes.empty());
    }
}

TEST (Fnv1a, PublishedVectorsAndIncrementalSteps)
{
    EXPECT_EQ (fnv1a64 ({}), keygoldens::fnv64Empty);
    // 0xcbf29ce484222325 is the standard 64-bit FNV offset basis, which fnv1a64 of empty input is
    // checked against.
    EXPECT_EQ (fnvOffsetBasis(), 0xcbf29ce484222325ull);

    const Bytes foobar { 'f', 'o', 'o', 'b', 'a', 'r' };
    EXPECT_EQ (fnv1a64 (foobar), keygoldens::fnv64Foobar);

    auto stepwise = fnvOffsetBasis();
    // Folding the bytes one at a time from the offset basis must reach the same value as hashing
    // the whole buffer at once.
    for (const auto byte : foobar)
        stepwise = fnvAppendByte (stepwise, byte);
    EXPECT_EQ (stepwise, keygoldens::fnv64Foobar);

    // The incremental word and string steps hash exactly the canonical encoding.
    Bytes blob;
    appendU64Le (blob, 0x8877665544332211ull);
    appendLengthPrefixedString (blob, "label");
    // Chaining fnvAppendU64 and fnvAppendString from the basis equals hashing the bytes of
    // appendU64Le plus appendLengthPrefixedString. A hash can therefore be built without
    // materialising the encoding.
    EXPECT_EQ (fnvAppendString (fnvAppendU64 (fnvOffsetBasis(), 0x8877665544332211ull), "label"), fnv1a64 (blob));

    // The 32-bit hash of an empty string is the 32-bit FNV offset basis itself.
    EXPECT_EQ (fnv1a32 (""), 0x811c9dc5u);
    EXPECT_EQ (fnv1a32 ("foobar"), keygoldens::fnv32Foobar);
    EXPECT_EQ (fnv1a32 ("verse|2|8|16"), keygoldens::fnv32Verse);
}

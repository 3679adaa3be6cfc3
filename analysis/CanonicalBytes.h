#pragma once

#include "TimeRange.h"

#include <juce_core/juce_core.h>

#include <concepts>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <ranges>
#include <string_view>
#include <vector>

/** The canonical byte strings that every key and fingerprint hashes: integers least
    significant byte first at a fixed width, floats as their IEEE bit patterns, texts and
    lists as an unsigned 64-bit count followed by the items. No padding, alignment or
    terminator anywhere, so the same values give the same bytes on every machine.
    Pure; any thread. */
namespace quellmarks::live
{

using CanonicalBytes = std::vector<uint8_t>;

/** The low byteCount bytes of value; byteCount is 1, 2, 4 or 8. */
void appendLittleEndian (CanonicalBytes& bytes, uint64_t value, int byteCount);

void appendU8 (CanonicalBytes& bytes, uint8_t value);
void appendU32 (CanonicalBytes& bytes, uint32_t value);
void appendU64Le (CanonicalBytes& bytes, uint64_t value);

/** Each value as 8 bytes: the record layouts that widen every field to one word. */
void appendWords (CanonicalBytes& bytes, std::initializer_list<uint64_t> words);

/** A signed field as its word: sign-extended, two's complement. */
constexpr uint64_t signedWord (int64_t value) noexcept
{
    return static_cast<uint64_t> (value);
}

/** Start, then end, each a signed word. */
void appendTimeRange (CanonicalBytes& bytes, const TimeRange& range);

/** The count, then each range. */
void appendTimeRanges (CanonicalBytes& bytes, const std::vector<TimeRange>& ranges);

/** Throws std::invalid_argument "non-finite analysis feature" for NaN and infinities. */
void appendFloat (CanonicalBytes& bytes, float value);

/** The 4-byte bit pattern in a word whose high half is zero. Unlike appendFloat it takes
    any pattern, so a plan key never refuses what the plan holds. */
void appendF32Bits (CanonicalBytes& bytes, float value);

/** Throws std::invalid_argument "non-finite analysis value" for NaN and infinities. */
void appendDouble (CanonicalBytes& bytes, double value);

/** The UTF-8 byte count, then the UTF-8 bytes. */
void appendString (CanonicalBytes& bytes, const juce::String& text);
void appendLengthPrefixedString (CanonicalBytes& bytes, std::string_view text);

/** A fresh blob opened by its versioned policy identifier. */
CanonicalBytes beginCanonicalBytes (std::string_view policyIdentifier);

namespace detail
{
template <typename T>
concept FixedWidthInteger32 = std::integral<T> && sizeof (T) == 4;

template <typename T>
concept FixedWidthInteger64 = std::integral<T> && sizeof (T) == 8;

template <typename R>
concept Integer32Range = std::ranges::sized_range<R> && FixedWidthInteger32<std::ranges::range_value_t<R>>;

template <typename... Members> inline constexpr bool allFloat = (std::same_as<std::remove_cv_t<Members>, float> && ...);
} // namespace detail

/** The element count, then each element as 4 bytes (bar indexes, counts). */
template <detail::Integer32Range Range> void appendU32Vector (CanonicalBytes& bytes, const Range& values)
{
    appendU64Le (bytes, static_cast<uint64_t> (std::ranges::size (values)));

    for (const auto value : values)
        appendU32 (bytes, static_cast<uint32_t> (value));
}

/** A presence byte, then the value only when present. */
template <detail::FixedWidthInteger64 Integer>
void appendOptional (CanonicalBytes& bytes, const std::optional<Integer>& value)
{
    appendU8 (bytes, value.has_value() ? 1 : 0);

    if (value.has_value())
        appendU64Le (bytes, static_cast<uint64_t> (*value));
}

/** Records of three or four float members (statistics, confidences), in member order. */
template <typename Triple> void appendFloatTriple (CanonicalBytes& bytes, const Triple& value)
{
    const auto& [a, b, c] = value;
    static_assert (detail::allFloat<decltype (a), decltype (b), decltype (c)>);
    appendFloat (bytes, a);
    appendFloat (bytes, b);
    appendFloat (bytes, c);
}

template <typename Quad> void appendFloatQuad (CanonicalBytes& bytes, const Quad& value)
{
    const auto& [a, b, c, d] = value;
    static_assert (detail::allFloat<decltype (a), decltype (b), decltype (c), decltype (d)>);
    appendFloat (bytes, a);
    appendFloat (bytes, b);
    appendFloat (bytes, c);
    appendFloat (bytes, d);
}

/** The host's tempo and metre as reported (HostMusicalContext) or as validated (the
    first five members of a TimingObservation). */
template <typename Timing>
concept TimingContext = requires (const Timing& t)
{
    {
        t.hasTempo
        } -> std::convertible_to<bool>;
    {
        t.tempo
        } -> std::convertible_to<double>;
    {
        t.hasTimeSignature
        } -> std::convertible_to<bool>;
    {
        t.numerator
        } -> std::convertible_to<int32_t>;
    {
        t.denominator
        } -> std::convertible_to<int32_t>;
};

template <TimingContext Timing> void appendTimingContext (CanonicalBytes& bytes, const Timing& timing)
{
    appendU8 (bytes, timing.hasTempo ? 1 : 0);
    appendDouble (bytes, static_cast<double> (timing.tempo));
    appendU8 (bytes, timing.hasTimeSignature ? 1 : 0);
    appendU32 (bytes, static_cast<uint32_t> (static_cast<int32_t> (timing.numerator)));
    appendU32 (bytes, static_cast<uint32_t> (static_cast<int32_t> (timing.denominator)));
}

} // namespace quellmarks::live

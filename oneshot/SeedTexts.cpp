/*
 * Builds the '|'-joined texts that the one-shot generator hashes with 32-bit FNV-1a, giving a 0..3
 * section signature for variant letters and a hexadecimal per-bar seed. Energies are written in a
 * fixed four-decimal, locale-independent format, so equal floats always give equal text.
 */
#include "SeedTexts.h"

#include "analysis/Fnv1a.h"

#include <charconv>
#include <string_view>

namespace quellmarks::live::oneshot
{

uint32_t textHash (const juce::String& text)
{
    // The explicit byte count hashes exactly the string's UTF-8 bytes.
    return fnv1a32 (std::string_view (text.toRawUTF8(), text.getNumBytesAsUTF8()));
}

juce::String energyText (float energy)
{
    // to_chars rounds the float's exact value and ignores the locale.
    char buffer[64];
    // 64 bytes hold any finite float in this form: the largest has 39 integer digits, plus the
    // sign, the point and four decimals.
    const auto result = std::to_chars (buffer, buffer + sizeof (buffer), energy, std::chars_format::fixed, 4);
    return juce::String (buffer, (size_t)(result.ptr - buffer));
}

int32_t sectionSeedSignature (const SectionRecord& section)
{
    const auto text = section.type + "|" + juce::String (section.cluster) + "|" + juce::String (section.start) + "|" +
                      energyText (section.intensity);

    // The modulo keeps the result in 0..3, the index range of the letter table.
    return static_cast<int32_t> (textHash (text) % 4u);
}

juce::String hitSeedText (const SectionRecord& section, int32_t bar, const juce::String& genre,
                          const juce::String& salt)
{
    const auto text = section.type + "|" + juce::String (section.cluster) + "|" + juce::String (section.start) + "|" +
                      juce::String (section.end) + "|" + energyText (section.intensity) + "|" + juce::String (bar) +
                      "|" + genre + "|" + salt;

    return juce::String::toHexString (textHash (text));
}

} // namespace quellmarks::live::oneshot

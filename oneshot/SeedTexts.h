#pragma once

#include "analysis/SectionRecord.h"

#include <juce_core/juce_core.h>

#include <cstdint>

/** The texts from which the one-shot generator derives its hashes. Pure; any thread. */
namespace quellmarks::live::oneshot
{

/** The 32-bit FNV-1a hash of the text's UTF-8 bytes. */
uint32_t textHash (const juce::String& text);

/** The energy in fixed notation with four decimals: 0.95f gives "0.9500". */
juce::String energyText (float energy);

/** 0..3: the two lowest bits of the hash of "label|index|start|energy". */
int32_t sectionSeedSignature (const SectionRecord& section);

/** The bar's seed digest: the hash of "label|index|start|end|energy|bar|genre|salt" in
    lower-case hexadecimal without leading zeros. */
juce::String hitSeedText (const SectionRecord& section, int32_t bar, const juce::String& genre,
                          const juce::String& salt);

} // namespace quellmarks::live::oneshot

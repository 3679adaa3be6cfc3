#pragma once

#include <juce_core/juce_core.h>

#include <array>

/** The genre profiles of the one-shot pattern generator and the style aliases that pick
    them. Pure; any thread. */
namespace quellmarks::live::oneshot
{

struct GenreProfile
{
    juce::String genre; // "edm", "pop", "house", "trap", "acoustic", "techno" or "bigroom"
    juce::String groove;
    juce::String fillStyle; // "hat-roll" selects the hat roll of build fills
    std::array<float, 9> weights{};

    /** Weight n, counted from 1 as the rules name them. */
    float weight (int n) const noexcept { return weights[(size_t)(n - 1)]; }
};

/** Trimmed and lower-cased, then the aliases; anything unknown, the empty text included,
    is "edm". */
juce::String canonicalGenre (const juce::String& style);

/** The table row of canonicalGenre (style). */
GenreProfile genreProfileFor (const juce::String& style);

} // namespace quellmarks::live::oneshot

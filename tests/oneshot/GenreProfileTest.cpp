// Style texts to genres, and the profile table.

#include "oneshot/GenreProfile.h"

#include <gtest/gtest.h>

#include <array>

using namespace quellmarks::live::oneshot;

// The cases show canonicalGenre trimming outer whitespace and ignoring letter case, then accepting
// the six genre names and a few exact phrases. A phrase with two genres goes to the first that the
// case list names ("hardstyle / bigroom" goes to bigroom). Inner spacing must match exactly ("trap
// drums" with two spaces fails), and anything unmatched, including the empty string, falls back to
// edm.
TEST (GenreProfile, StyleAliasesAndFallback)
{
    const std::pair<const char*, const char*> cases[] = {
        {"hardstyle", "bigroom"},
        {"hardstyle / bigroom", "bigroom"},
        {" Hardstyle / BigRoom\t", "bigroom"},
        {"edm / house", "edm"},
        {"edm drums", "edm"},
        {"pop drums", "pop"},
        {" TRAP DRUMS ", "trap"},
        {"acoustic drums", "acoustic"},
        {"acoustic / singer-songwriter drums", "acoustic"},
        {"pop", "pop"},
        {"edm", "edm"},
        {"  House\n", "house"},
        {"trap", "trap"},
        {"techno", "techno"},
        {"BIGROOM", "bigroom"},
        {"acoustic", "acoustic"},
        // Not aliases: the house of "edm / house" only counts with its spaces.
        {"edm/house", "edm"},
        {"trap  drums", "edm"},
        {"rockpop", "edm"},
        {"soulfunk", "edm"},
        {"", "edm"},
    };

    // The expected text is wrapped in juce::String so the check compares strings, not pointers.
    for (const auto& [style, genre] : cases)
        EXPECT_EQ (canonicalGenre (style), juce::String (genre)) << "'" << style << "'";
}

// One style per row of the profile table. "rockpop" shows the fallback row is the edm row. techno
// and bigroom share their weights and fill style but differ in groove.
TEST (GenreProfile, EveryRowOfTheTable)
{
    struct Case
    {
        const char* style;
        const char* genre;
        const char* groove;
        const char* fillStyle;
        // Weights 1 to 9 in order; weight n is stored at index n - 1.
        std::array<float, 9> weights;
    };

    const Case cases[] = {
        {"rockpop", "edm", "club", "balanced", {0.70f, 0.70f, 0.70f, 0.35f, 0.25f, 0.55f, 0.25f, 0.62f, 0.35f}},
        {"Pop Drums", "pop", "clean-pop", "simple", {0.56f, 0.84f, 0.52f, 0.22f, 0.12f, 0.48f, 0.18f, 0.46f, 0.28f}},
        {"house", "house", "house-flow", "hat-lift", {0.92f, 0.70f, 0.82f, 0.36f, 0.24f, 0.58f, 0.16f, 0.70f, 0.24f}},
        {" TRAP DRUMS ",
         "trap",
         "trap-bounce",
         "hat-roll",
         {0.76f, 0.54f, 0.86f, 0.78f, 0.05f, 0.62f, 0.34f, 0.72f, 0.20f}},
        {"acoustic / singer-songwriter drums",
         "acoustic",
         "organic-kit",
         "drummer",
         {0.50f, 0.78f, 0.46f, 0.30f, 0.36f, 0.42f, 0.62f, 0.44f, 0.58f}},
        {"techno", "techno", "techno", "impact", {0.94f, 0.66f, 0.78f, 0.18f, 0.20f, 0.68f, 0.08f, 0.76f, 0.16f}},
        {"hardstyle", "bigroom", "bigroom", "impact", {0.94f, 0.66f, 0.78f, 0.18f, 0.20f, 0.68f, 0.08f, 0.76f, 0.16f}},
    };

    for (const auto& c : cases)
    {
        const auto profile = genreProfileFor (c.style);
        EXPECT_EQ (profile.genre, juce::String (c.genre)) << c.style;
        EXPECT_EQ (profile.groove, juce::String (c.groove)) << c.style;
        EXPECT_EQ (profile.fillStyle, juce::String (c.fillStyle)) << c.style;
        // The whole array is compared with exact float equality, so every weight in the table must
        // match these literals bit for bit.
        EXPECT_EQ (profile.weights, c.weights) << c.style;
        // weight() is 1-based: weight(1) reads weights[0] and weight(9) reads weights[8].
        EXPECT_EQ (profile.weight (1), c.weights[0]) << c.style;
        EXPECT_EQ (profile.weight (9), c.weights[8]) << c.style;
    }
}

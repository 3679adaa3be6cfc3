/*
 * Maps a free-text style to one of seven genre rows and returns that row's groove, fill style and
 * nine weights. canonicalGenre resolves aliases first and then exact genre names. genreProfileFor
 * looks the result up in the same table, so every genre canonicalGenre can return must have a row
 * there.
 */
#include "GenreProfile.h"

#include <algorithm>
#include <iterator>

namespace quellmarks::live::oneshot
{
namespace
{
// One genre row, whose weights are read through GenreProfile::weight counting from 1.
struct ProfileRow
{
    const char* genre;
    const char* groove;
    const char* fillStyle;
    std::array<float, 9> weights;
};

// The first row is the fallback.
constexpr ProfileRow profileTable[] = {
    {"edm", "club", "balanced", {0.70f, 0.70f, 0.70f, 0.35f, 0.25f, 0.55f, 0.25f, 0.62f, 0.35f}},
    {"pop", "clean-pop", "simple", {0.56f, 0.84f, 0.52f, 0.22f, 0.12f, 0.48f, 0.18f, 0.46f, 0.28f}},
    {"house", "house-flow", "hat-lift", {0.92f, 0.70f, 0.82f, 0.36f, 0.24f, 0.58f, 0.16f, 0.70f, 0.24f}},
    {"trap", "trap-bounce", "hat-roll", {0.76f, 0.54f, 0.86f, 0.78f, 0.05f, 0.62f, 0.34f, 0.72f, 0.20f}},
    {"acoustic", "organic-kit", "drummer", {0.50f, 0.78f, 0.46f, 0.30f, 0.36f, 0.42f, 0.62f, 0.44f, 0.58f}},
    {"techno", "techno", "impact", {0.94f, 0.66f, 0.78f, 0.18f, 0.20f, 0.68f, 0.08f, 0.76f, 0.16f}},
    {"bigroom", "bigroom", "impact", {0.94f, 0.66f, 0.78f, 0.18f, 0.20f, 0.68f, 0.08f, 0.76f, 0.16f}},
};

struct Alias
{
    const char* text;
    const char* genre;
};

// Alias texts are compared with the trimmed, lower-cased style, so an entry with an upper-case
// letter could never match.
constexpr Alias aliases[] = {
    {"hardstyle", "bigroom"},       {"hardstyle / bigroom", "bigroom"},
    {"edm / house", "edm"},         {"edm drums", "edm"},
    {"pop drums", "pop"},           {"trap drums", "trap"},
    {"acoustic drums", "acoustic"}, {"acoustic / singer-songwriter drums", "acoustic"},
};
} // namespace

juce::String canonicalGenre (const juce::String& style)
{
    const auto text = style.trim().toLowerCase();

    // Aliases are tried before genre names, so an alias text that equals a genre name would map to
    // the alias's target.
    for (const auto& alias : aliases)
        if (text == alias.text)
            return alias.genre;

    for (const auto& row : profileTable)
        if (text == row.genre)
            return text;

    // Unknown text, the empty text included, falls back to the first row.
    return profileTable[0].genre;
}

GenreProfile genreProfileFor (const juce::String& style)
{
    const auto genre = canonicalGenre (style);
    // canonicalGenre only returns an alias target, a row's genre or the first row's genre, and
    // every alias target is in the table, so find_if always finds a row before the end.
    const auto row = std::find_if (std::begin (profileTable), std::end (profileTable),
                                   [&] (const ProfileRow& r) { return genre == r.genre; });

    return {genre, row->groove, row->fillStyle, row->weights};
}

} // namespace quellmarks::live::oneshot

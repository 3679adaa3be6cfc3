/*
 * Converts between knob values and the texts shown and typed on knobs, formats capture times, and
 * maps the style box's ids to style names and display names. Knob values run 0..10 and are shown
 * on a -10..+10 scale through (v - 5) * 2. knobValueFromText inverts that mapping, so 7 shows as
 * "+4" and "+4" reads back as 7.
 */
#include "EditorText.h"

#include "../plugin/ProductInfo.h"

#include <cmath>

namespace
{
constexpr int rockPopId = 101;
constexpr int soulFunkId = 102;

float displayValue (float value)
{
    // NaN passes through jlimit unchanged, hence the separate check. Examples: 6.5 gives +3, 12
    // clamps to +10, and NaN gives 0.
    const float d = juce::jlimit (-10.0f, 10.0f, (value - 5.0f) * 2.0f);
    return std::isnan (d) ? 0.0f : d;
}

/** Exactly one decimal; a value that shows as zero has no sign. */
juce::String oneDecimal (double value)
{
    const juce::String text (value, 1);
    return text == "-0.0" ? juce::String ("0.0") : text;
}
} // namespace

juce::String controlValueText (float value)
{
    const float d = displayValue (value);
    // Example: 4.7 gives d = -0.6, nearest whole -1, off by 0.4, so "-0.6". 5.02 gives d = 0.04,
    // within 0.05 of 0, so "0" with no sign.
    const float n = std::round (d);
    if (std::abs (d - n) < 0.05f)
        return (n > 0.0f ? "+" : "") + juce::String ((int)n);
    return (d > 0.0f ? "+" : "") + oneDecimal (d);
}

juce::String knobDisplayText (double value)
{
    const double d = juce::jlimit (-10.0, 10.0, (value - 5.0) * 2.0);
    // Example: 4.99 gives d = -0.02, which formats as "-0.0" and is then shown as "0.0".
    return oneDecimal (std::isnan (d) ? 0.0 : d);
}

double knobValueFromText (const juce::String& text)
{
    // A number starts with a digit or a point after its sign; the framework's parser would
    // also read the words "nan" and "inf".
    const auto start = text.trimStart();
    const auto first = start[start[0] == '+' || start[0] == '-' ? 1 : 0];
    const bool isNumber = juce::CharacterFunctions::isDigit (first) || first == '.';
    const double number = isNumber ? start.getDoubleValue() : 0.0;
    return juce::jlimit (0.0, 10.0, number * 0.5 + 5.0);
}

juce::String fillsTextFromValue (double value, bool currentFillsPolicy)
{
    if (currentFillsPolicy && value == 0.0)
        return "OFF";
    return controlValueText ((float)value);
}

double fillsValueFromText (const juce::String& text)
{
    if (text.trim().equalsIgnoreCase ("OFF"))
        return 0.0;
    return knobValueFromText (text);
}

juce::String formatMinutesSeconds (double seconds)
{
    // Also takes NaN to 0:00; the cap keeps the cast defined.
    const double rounded = std::round (seconds);
    // Example: 125.4 rounds to 125 and shows as "2:05"; 0.4 and any negative value show as "0:00".
    const auto n = rounded >= 1.0 ? (juce::int64)std::min (rounded, 1.0e15) : (juce::int64)0;
    return juce::String (n / 60) + ":" + juce::String (n % 60).paddedLeft ('0', 2);
}

juce::String styleNameForId (int comboId)
{
    if (comboId == rockPopId)
        return "rockpop";
    if (comboId == soulFunkId)
        return "soulfunk";
    // Any other id, including 0, gives a name that the lookups below do not know, so its display
    // name is "CHOOSE A STYLE".
    return "unsupported";
}

int styleIdForName (const juce::String& styleName)
{
    if (styleName == "rockpop")
        return rockPopId;
    if (styleName == "soulfunk")
        return soulFunkId;
    return 0;
}

juce::String styleDisplayName (const juce::String& styleName)
{
    if (styleName == "rockpop")
        return "Rock/Pop";
    if (styleName == "soulfunk")
        return "Soul/Funk";
    return "CHOOSE A STYLE";
}

juce::String styleDisplayNameForId (int comboId)
{
    return styleDisplayName (styleNameForId (comboId));
}

juce::String versionText()
{
    return juce::String ("Version ") + quellmarks::productVersion;
}

juce::String pluginFormatName()
{
    return "VST3";
}

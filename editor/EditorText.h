#pragma once

#include <juce_core/juce_core.h>

/** A knob value (0..10) on the -10..+10 display scale: a whole number when within 0.05 of
    one, otherwise one decimal; "+" before positive values ("0", "+3", "-0.6"). */
juce::String controlValueText (float value);

/** A knob value on the -10..+10 display scale with exactly one decimal and no plus sign
    ("0.0", "-10.0", "4.6"): the value drawn on each knob. */
juce::String knobDisplayText (double value);

/** A knob's text read back: leading white space skipped, anything that is not a number
    reads as 0; then number * 0.5 + 5, clamped to 0..10 ("-10" 0, "0" 5, "4" 7). */
double knobValueFromText (const juce::String& text);

/** The FILLS knob's text: "OFF" at exactly 0 while the current FILLS policy is in use,
    otherwise controlValueText. */
juce::String fillsTextFromValue (double value, bool currentFillsPolicy);

/** "OFF" (trimmed, any case) reads as 0, anything else as knobValueFromText. */
double fillsValueFromText (const juce::String& text);

/** Seconds as "m:ss", rounded to whole seconds, never below 0:00. */
juce::String formatMinutesSeconds (double seconds);

/** Style box ids: 101 "rockpop", 102 "soulfunk"; names compare exactly, with case. */
juce::String styleNameForId (int comboId);
int styleIdForName (const juce::String& styleName);
juce::String styleDisplayName (const juce::String& styleName);
juce::String styleDisplayNameForId (int comboId);

juce::String versionText();
juce::String pluginFormatName();

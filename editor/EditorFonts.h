#pragma once

#include <juce_graphics/juce_graphics.h>

/** The embedded Inter Regular and Bold faces, each made once per process on first use
    (from any thread) and kept until the library unloads; null when the data does not
    give a typeface. */
juce::Typeface::Ptr loadInterTypeface();
juce::Typeface::Ptr loadInterBoldTypeface();

/** Inter, regular, at the given height; the family "Inter" by name when the embedded face
    is missing. */
juce::Font interTypeface (float height);

/** Inter, bold, at the given height: the window's captions, button and panel texts. */
juce::Font interFont (float height);

/** The flow-state view's font, asked for by name; where Consolas is not installed the
    framework falls back on a system face. */
juce::Font consolasFont (float height);

#include "EditorFonts.h"

#include <BinaryData.h>

namespace
{
juce::Typeface::Ptr typefaceFromMemory (const char* data, int size)
{
    auto face = juce::Typeface::createSystemTypefaceFor (data, (size_t)size);
    // On Linux a face that FreeType cannot read comes back nameless rather than null.
    if (face == nullptr || face->getName().isEmpty())
        return nullptr;
    return face;
}
} // namespace

juce::Typeface::Ptr loadInterTypeface()
{
    static const juce::Typeface::Ptr face =
        typefaceFromMemory (BinaryData::InterRegular_otf, BinaryData::InterRegular_otfSize);
    return face;
}

juce::Typeface::Ptr loadInterBoldTypeface()
{
    static const juce::Typeface::Ptr face =
        typefaceFromMemory (BinaryData::InterBold_otf, BinaryData::InterBold_otfSize);
    return face;
}

juce::Font interTypeface (float height)
{
    if (auto face = loadInterTypeface())
        return juce::Font (face).withHeight (height);
    return juce::Font ("Inter", height, juce::Font::plain);
}

juce::Font interFont (float height)
{
    // Built on the bold face itself: a style change would drop the typeface and send the
    // font through the framework's lookup by name.
    if (auto face = loadInterBoldTypeface())
        return juce::Font (face).withHeight (height);
    return interTypeface (height).boldened();
}

juce::Font consolasFont (float height)
{
    return juce::Font ("Consolas", height, juce::Font::bold);
}

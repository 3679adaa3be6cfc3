/*
 * Turns each EditorImage role into the PNG bytes compiled into the plug-in, then decodes those
 * bytes through the framework's image cache. dataFor is a pure lookup from an enumerator to an
 * address and a size. loadEditorImage rejects a null address and otherwise hands the bytes to
 * ImageCache::getFromMemory, so repeated calls for one role share one decoded image.
 */
#include "EditorImages.h"

#include <BinaryData.h>

namespace
{
// A pointer and a byte count into the embedded data, taken from the generated BinaryData symbols;
// nothing here owns or frees them.
struct EmbeddedData
{
    const char* data;
    int size;
};

EmbeddedData dataFor (EditorImage image)
{
    using namespace BinaryData;
    // Every enumerator has its own case, so the null result after the switch is reached only by a
    // value outside the enum, such as one cast from an out-of-range integer.
    switch (image)
    {
        case EditorImage::background:
            return {background_png, background_pngSize};
        case EditorImage::logo:
            return {logo_png, logo_pngSize};
        case EditorImage::lampAmber:
            return {lamp_amber_png, lamp_amber_pngSize};
        case EditorImage::lampBrightRed:
            return {lamp_red_png, lamp_red_pngSize};
        case EditorImage::lampDarkRed:
            return {lamp_dark_red_png, lamp_dark_red_pngSize};
        case EditorImage::knob:
            return {knob_png, knob_pngSize};
        case EditorImage::cog:
            return {cog_png, cog_pngSize};
        case EditorImage::cogHover:
            return {cog_hover_png, cog_hover_pngSize};
        case EditorImage::cogPressed:
            return {cog_pressed_png, cog_pressed_pngSize};
        case EditorImage::dropInactive:
            return {drop_inactive_png, drop_inactive_pngSize};
        case EditorImage::dropActive:
            return {drop_active_png, drop_active_pngSize};
        case EditorImage::dropPressed:
            return {drop_pressed_png, drop_pressed_pngSize};
        case EditorImage::presetA:
            return {preset_a_png, preset_a_pngSize};
        case EditorImage::presetAActive:
            return {preset_a_active_png, preset_a_active_pngSize};
        case EditorImage::presetB:
            return {preset_b_png, preset_b_pngSize};
        case EditorImage::presetBActive:
            return {preset_b_active_png, preset_b_active_pngSize};
        case EditorImage::presetC:
            return {preset_c_png, preset_c_pngSize};
        case EditorImage::presetCActive:
            return {preset_c_active_png, preset_c_active_pngSize};
        case EditorImage::savePreset:
            return {save_preset_png, save_preset_pngSize};
        case EditorImage::savePresetPressed:
            return {save_preset_pressed_png, save_preset_pressed_pngSize};
    }
    return {nullptr, 0};
}
} // namespace

juce::Image loadEditorImage (EditorImage image)
{
    const auto embedded = dataFor (image);
    // An unknown role gives an invalid image instead of passing a null pointer to the cache.
    if (embedded.data == nullptr)
        return {};
    return juce::ImageCache::getFromMemory (embedded.data, embedded.size);
}

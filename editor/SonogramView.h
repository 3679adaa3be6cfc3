#pragma once

#include "../analysis/ControlValues.h"
#include "../plugin/ArrangementSummary.h"
#include "../plugin/FrequencyHistory.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <cstdint>
#include <vector>

/** The large panel at the left of the window: the spectrogram of the audio seen so far,
    the dimmed busy overlay with its message, sweep and dots while a scan is armed,
    recording or generating, and the "ARRANGEMENT INTELLIGENCE" panel once MIDI is ready.
    Told everything by the editor's refresh; takes no mouse input. Message thread. */
class SpectrogramView : public juce::Component
{
public:
    SpectrogramView();

    /** Takes the snapshot's values (column after column, band 0 the lowest). */
    void setSpectrumData (SpectrumSnapshot snapshot);
    void setState (int newStatusCode, int newTickCount, double newCapturedSeconds);
    /** The panel shows when ready and any of structure, phrase, transitions, repeats and
        fills has text. */
    void setArrangementSummary (const ArrangementSummary& newSummary, bool ready);
    /** The last-generated rows show when asked for and both texts have content. */
    void setLastGeneratedTexts (const juce::String& newFeelText, const juce::String& newControlsText, bool visible);

    /** The spectrogram's colour ramp over 0..1 (clamped), opaque. */
    static juce::Colour spectrogramColour (float value);

    /** "medium/high", "medium" or "low": the confidence word as the panel's signature
        counts it. */
    static juce::String confidenceDisplayText (const juce::String& confidenceWord);

    /** The controls a result was made with, for the CONTROLS row and the window's
        refresh: "SPACE v / RISE v / IMPACT v", then on a second line the FILL STYLE
        (mask bit 2), TIMING (mask bit 1) and FILLS (current FILLS policy) values. */
    static juce::String lastGeneratedControlsText (const quellmarks::live::ControlValues& controls, uint8_t controlMask,
                                                   bool usedCurrentFillsPolicy, bool fillsOff);

    /** What the busy overlay draws in a view of this size: nothing (no message) outside
        statuses 1 to 5. */
    struct BusyOverlay
    {
        juce::String message;
        juce::Rectangle<int> strip;
        juce::Rectangle<int> textBox;
        bool sweeping = false;
        int sweepX = 0;
        struct Dot
        {
            float centreX = 0.0f;
            float diameter = 0.0f;
            juce::uint8 alpha = 0;
        };
        int dotY = 0;
        std::array<Dot, 4> dots;
    };
    static BusyOverlay busyOverlayFor (int width, int height, int statusCode, int tickCount, double capturedSeconds);

    /** The overlay's one-line message; empty outside statuses 1 to 5. */
    static juce::String busyMessage (int statusCode);

    /** Whether the next paint draws the arrangement panel, and in it the last-generated rows. */
    bool showsArrangementPanel() const noexcept { return summaryVisible; }
    bool showsLastGenerated() const noexcept { return summaryVisible && lastGeneratedVisible; }

    /** The panel's texts as the last paint saw them, and when they last changed: scrolling
        rows restart whenever it changes. */
    const juce::String& shownSignature() const noexcept { return panelSignature; }
    juce::int64 shownSinceMs() const noexcept { return scrollStartMs; }

    void paint (juce::Graphics&) override;

protected:
    /** The one clock that both the scroll start and the current time come from. */
    virtual juce::int64 wallClockMs() const { return juce::Time::currentTimeMillis(); }

private:
    void paintSpectrogram (juce::Graphics&, float w, float h) const;
    void paintBusyOverlay (juce::Graphics&, int w, int h) const;
    void paintArrangementPanel (juce::Graphics&, int w, int h);

    /** One row of the panel: label and value in the top of the remaining area, which
        loses the row; nothing for an empty value. */
    void drawHeader (juce::Graphics&, juce::Rectangle<int>& area, const juce::String& label, const juce::String& value,
                     int maximumRowHeight, juce::int64 nowMs) const;

    std::vector<float> spectrum;
    int32_t columns = 0;
    int32_t bands = 0;
    ArrangementSummary summary;
    bool summaryVisible = false;
    juce::String feelText;
    juce::String controlsText;
    bool lastGeneratedVisible = false;
    int32_t statusCode = 0;
    int32_t tickCount = 0;
    double capturedSeconds = 0.0;
    juce::String panelSignature;
    juce::int64 scrollStartMs = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SpectrogramView)
};

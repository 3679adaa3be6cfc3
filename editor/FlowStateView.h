#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>

/** The dark four-line panel that says where the scan stands and what to do next. Told the
    processor's status by the editor's refresh; lines too long for it scroll. Message
    thread. */
class FlowStateView : public juce::Component
{
public:
    enum DisplayState
    {
        idle = 0,
        armed = 1,
        capturing = 2,
        analysing = 3,
        midiReady = 4,
        error = 7
    };

    using Lines = std::array<juce::String, 4>;

    FlowStateView() = default;

    /** An empty host text shows "-- BPM - --/--"; a limit below one second counts as one. */
    void setState (int newStatusCode, int newTickCount, const juce::String& newHostText,
                   const juce::String& newStatusText, double newCapturedSeconds, double newCaptureLimitSeconds,
                   const juce::String& newCaptureWavPath);

    /** 1 armed, 2 capturing, 3 to 5 analysing, 6 MIDI ready, 7 error, anything else idle. */
    static DisplayState displayStateFor (int statusCode);

    /** The four upper-case lines of a display state, from the stored status. */
    Lines buildLines (DisplayState state) const;

    /** Where the four lines go in a view of this size: two above the divider, two below. */
    static std::array<juce::Rectangle<int>, 4> lineBoxes (int width, int height);

    /** The lines the last paint drew and when they last changed: a line that keeps its
        text keeps its scrolling timetable. */
    const Lines& shownLines() const noexcept { return lines; }
    juce::int64 shownSinceMs() const noexcept { return scrollStartMs; }

    void paint (juce::Graphics&) override;

    static constexpr const char* noHostText = "-- BPM - --/--";

protected:
    /** The one clock that both the scroll start and the current time come from. */
    virtual juce::int64 wallClockMs() const { return juce::Time::currentTimeMillis(); }

private:
    int statusCode = 0;
    int tickCount = 0;
    juce::String hostText{noHostText};
    juce::String statusText;
    double capturedSeconds = 0.0;
    double captureLimitSeconds = 300.0;
    juce::String captureWavPath;
    Lines lines;
    juce::int64 scrollStartMs = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (FlowStateView)
};

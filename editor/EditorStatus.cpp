// The window's refresh from the processor's snapshot, the drop target's blink, the help
// line and the display-scale line.

#include "PluginEditor.h"

#include "EditorText.h"
#include "GuardedStep.h"

namespace
{
// Sub-ticks a blink phase lasts, and the toggles after which it ends.
constexpr int32_t blinkPhaseTicks = 4;
// With 4 sub-ticks per phase, one blink lasts 6 * 4 = 24 timer ticks.
constexpr int32_t blinkToggles = 6;

// Codes 1, 3, 4 and 5 blink the lamp. Code 2 holds it bright red, and every other code shows
// amber, as statusLampFor decides.
bool isBusy (int32_t statusCode)
{
    return statusCode == 1 || statusCode == 3 || statusCode == 4 || statusCode == 5;
}

// Half-open test against getBounds, which is in the parent's coordinates. It matches the
// editor-relative mouse point only for components placed directly in the editor.
bool inside (const juce::Component& c, juce::Point<int> p)
{
    const auto b = c.getBounds();
    return p.x >= b.getX() && p.y >= b.getY() && p.x < b.getRight() && p.y < b.getBottom();
}
} // namespace

void QuellmarksVornaskAudioProcessorEditor::timerCallback()
{
    // tickCount rises first, so the lamp, the blink and the views all see the new count in this
    // tick. refreshStatus reads the processor after pollLiveCapture has run in the same tick.
    runGuarded ("tick",
                [this]
                {
                    ++tickCount;
                    processor.pollLiveCapture();
                    refreshStatus();
                    stepDropTargetBlink();
                });
}

juce::String QuellmarksVornaskAudioProcessorEditor::scanCaptionFor (int32_t statusCode)
{
    switch (statusCode)
    {
        case 1:
            return "CANCEL SCAN";
        case 2:
            return "STOP CAPTURE";
        case 3:
        case 4:
        case 5:
            return "CANCEL";
        default:
            return "SCAN AUDIO";
    }
}

juce::String QuellmarksVornaskAudioProcessorEditor::scanHelpTextFor (int32_t statusCode)
{
    switch (statusCode)
    {
        case 1:
            return "CANCEL THE ARMED SCAN.";
        case 2:
            return "STOP CAPTURE AND GENERATE MIDI.";
        case 5:
            return "CANCEL MIDI GENERATION.";
        default:
            return "ARM A NEW SCAN, THEN START PLAYBACK IN YOUR DAW.";
    }
}

QuellmarksVornaskAudioProcessorEditor::StatusLamp
QuellmarksVornaskAudioProcessorEditor::statusLampFor (int32_t statusCode, int32_t ticks)
{
    // Alternates every 3 ticks: ticks 0..2 are bright, 3..5 are dark, 6..8 are bright again.
    if (isBusy (statusCode))
        return (ticks / 3) % 2 != 0 ? darkRedLamp : brightRedLamp;
    if (statusCode == 2)
        return brightRedLamp;
    return amberLamp;
}

QuellmarksVornaskAudioProcessorEditor::LastGeneratedTexts
QuellmarksVornaskAudioProcessorEditor::lastGeneratedTexts (const std::optional<LastGenerationInfo>& details)
{
    // With no generation yet, both texts are empty, which later keeps the view's last-generated
    // line switched off.
    if (!details)
        return {};
    return {styleDisplayName (details->styleWord),
            SpectrogramView::lastGeneratedControlsText (details->controls, details->controlMask,
                                                        details->fillsPolicyOne, details->fillsOff)};
}

void QuellmarksVornaskAudioProcessorEditor::refreshStatus()
{
    // 1. The FILLS knob's policy mark.
    const bool fillsCurrent = processor.getLiveFillUseVersion() == 1;
    auto& fills = knobs[fillsKnob];
    // The property is set and the knob repainted only when the policy flag flips, not on every
    // tick.
    if ((bool)fills.getProperties()[fillsActiveProperty] != fillsCurrent)
    {
        fills.getProperties().set (fillsActiveProperty, fillsCurrent);
        fills.repaint();
    }

    // 2. End captions of the knobs whose earlier response a project may keep.
    const auto responseMask = processor.getLiveResponseMask();
    // A knob whose current response is in use shows its own end words; otherwise it shows the
    // generic Low and High. Bits 1, 2 and 4 of the mask belong to SPACE, RISE and IMPACT, while
    // FILLS follows the fill-use version instead.
    const auto captions = [] (bool current, const char* low, const char* high)
    {
        return current ? std::pair<juce::String, juce::String> (low, high)
                       : std::pair<juce::String, juce::String> ("Low", "High");
    };
    const std::pair<Knob, std::pair<juce::String, juce::String>> endCaptions[] = {
        {spaceKnob, captions ((responseMask & 1) != 0, "Sparser", "Fuller")},
        {riseKnob, captions ((responseMask & 2) != 0, "Subtle", "Active")},
        {impactKnob, captions ((responseMask & 4) != 0, "Soft", "Hard")},
        {fillsKnob, captions (fillsCurrent, "Off", "More")},
    };
    for (const auto& [knob, text] : endCaptions)
        setKnobCaptions (knobs[(size_t)knob], text.first, text.second);

    // 3. One snapshot for everything below.
    const auto snapshot = processor.getUiSnapshot();
    const auto status = snapshot.statusCode;

    // 4. The style stays while a scan is armed, capturing or generating.
    scanButton.setEnabled (true);
    styleBox.setEnabled (status == 0 || status == 6 || status == 7);

    // 5, 6. Caption and lamp; the same image again does not repaint.
    scanButton.setText (scanCaptionFor (status));
    statusLight.setImage (statusLightImages[(size_t)statusLampFor (status, tickCount)]);

    // 7. The drop target and the buttons that need a result.
    const bool ready = snapshot.midiReady;
    regenerateButton.setEnabled (ready);
    saveButton.setEnabled (ready);
    // Without a ready result the drop target gets an empty file. setFile runs only when the file
    // differs from the one passed last.
    const auto midiFile = ready ? snapshot.midiFile : juce::File();
    if (midiFile != lastMidiFile)
    {
        lastMidiFile = midiFile;
        midiDragTarget.setFile (lastMidiFile);
    }
    if (midiDragTarget.hasFile())
        midiDragTarget.repaint();

    // 8.
    if (!ready && !dropBlinkActive)
        switchDropTargetBlinkOff();

    // 9.
    if (ready != lastReady)
    {
        // These repaints run once per change of readiness, not per tick. The editor's own area is
        // also repainted 4 pixels around the three controls, so their surroundings update too.
        lastReady = ready;
        midiDragTarget.repaint();
        regenerateButton.repaint();
        saveButton.repaint();
        repaint (midiDragTarget.getBounds()
                     .getUnion (regenerateButton.getBounds())
                     .getUnion (saveButton.getBounds())
                     .expanded (4));
    }

    // 10. After a regeneration: once the status has left "MIDI ready" and come back.
    if (regenerationPending)
    {
        // Trace: regenerationPending is set while the result is ready; a tick with ready false
        // sets notReadySeen; the first later ready tick clears both flags and starts the blink. A
        // result that still shows as ready before the regeneration begins therefore starts no
        // blink.
        if (!ready)
            notReadySeen = true;
        if (notReadySeen && ready)
        {
            regenerationPending = false;
            notReadySeen = false;
            startDropTargetBlink();
        }
    }

    // 11.
    if (status == 7)
    {
        // Status 7 drops any pending regeneration and any blink. Setting lastReady to false makes
        // the next ready tick repaint the result controls again.
        regenerationPending = false;
        notReadySeen = false;
        dropBlinkActive = false;
        lastReady = false;
        switchDropTargetBlinkOff();
    }

    // 12.
    spectrogramView.setSpectrumData (processor.getSpectrumSnapshot());
    spectrogramView.setState (status, tickCount, snapshot.captureSeconds);
    spectrogramView.setArrangementSummary (snapshot.summary, status == 6);

    // 13.
    const auto texts = lastGeneratedTexts (snapshot.lastGeneration);
    // The view shows the last-generated line only when both the feel text and the controls text
    // are present.
    spectrogramView.setLastGeneratedTexts (texts.feel, texts.controls,
                                           texts.feel.isNotEmpty() && texts.controls.isNotEmpty());

    // 14.
    flowStateView.setState (status, tickCount,
                            snapshot.hostText.isEmpty() ? juce::String (FlowStateView::noHostText) : snapshot.hostText,
                            snapshot.statusText, snapshot.captureSeconds,
                            juce::jmax (snapshot.captureLimitSeconds, 1.0), snapshot.capturedWavFile.getFullPathName());
    // The flow-state view is repainted every tick. The capture limit passed to it is at least 1
    // second, and an empty host name becomes noHostText.
    flowStateView.repaint();

    // 15.
    const auto help = getHoverHelpText();
    // The help line falls back to hintText when the mouse is over nothing that has its own help.
    helpLabel.setText (help.isNotEmpty() ? help : juce::String (hintText), juce::dontSendNotification);

    // 16.
    lastStatus = status;
}

void QuellmarksVornaskAudioProcessorEditor::startDropTargetBlink()
{
    // No blink starts without a file on disk to drag. A blink starts with both counters at zero
    // and setBlink (true, false).
    if (!lastMidiFile.existsAsFile())
        return;
    dropBlinkActive = true;
    dropBlinkToggles = 0;
    dropBlinkSubTicks = 0;
    midiDragTarget.setBlink (true, false);
}

void QuellmarksVornaskAudioProcessorEditor::stepDropTargetBlink()
{
    if (!dropBlinkActive)
        return;
    // Only every fourth sub-tick changes the phase. Trace: toggle 1 calls setBlink (true, true),
    // toggle 2 calls (true, false), and so on until toggle 6 ends the blink.
    if (++dropBlinkSubTicks < blinkPhaseTicks)
        return;
    ++dropBlinkToggles;
    dropBlinkSubTicks = 0;
    if (dropBlinkToggles >= blinkToggles)
    {
        dropBlinkActive = false;
        switchDropTargetBlinkOff();
        return;
    }
    midiDragTarget.setBlink (true, dropBlinkToggles % 2 != 0);
}

void QuellmarksVornaskAudioProcessorEditor::switchDropTargetBlinkOff()
{
    midiDragTarget.setBlink (false, false);
}

juce::String QuellmarksVornaskAudioProcessorEditor::getHoverHelpText()
{
    // The position is relative to the editor. When the mouse is outside the editor, no component
    // contains it, so the result is empty.
    return helpTextAt (getMouseXYRelative());
}

juce::String QuellmarksVornaskAudioProcessorEditor::helpTextAt (juce::Point<int> p)
{
    // The scan button's help follows lastStatus, the status kept by the previous refresh.
    if (inside (scanButton, p))
        return scanHelpTextFor (lastStatus);

    // Order sets priority: the first component that contains the point wins, and all of these are
    // checked before any knob.
    const std::pair<const juce::Component*, const char*> fixedTexts[] = {
        {&settingsButton, "OPEN TAMBRELO SETTINGS."},
        {&midiDragTarget, "DRAG MIDI INTO A DAW TRACK WITH A DRUM INSTRUMENT."},
        {&saveButton, "SAVE MIDI TO A FILE IF DRAG-AND-DROP DOES NOT WORK IN YOUR DAW."},
        {&regenerateButton, "CREATE A NEW MIDI VARIANT FROM THE LAST SCAN AND CURRENT SETTINGS."},
        {&presetButtons[0], "RECALL DRUM BEHAVIOR PRESET A."},
        {&presetButtons[1], "RECALL DRUM BEHAVIOR PRESET B."},
        {&presetButtons[2], "RECALL DRUM BEHAVIOR PRESET C."},
        {&savePresetButton, "SAVE CURRENT DRUM BEHAVIOR TO THE SELECTED PRESET."},
        {&styleBox, "CHOOSE THE DRUM FEEL. THE MIDI STILL FOLLOWS YOUR SONG."},
        {&spectrogramView, "CAPTURED AUDIO APPEARS HERE AS FREQUENCY OVER TIME."},
        {&spiderChartView, "LIVE VIEW OF HOW THE DRUM BEHAVIOR SETTINGS ARE BALANCED."},
        {&flowStateView, "SHOWS CAPTURE STATUS, ANALYSIS PROGRESS AND MIDI-READY INSTRUCTIONS."},
    };
    for (const auto& [component, text] : fixedTexts)
        if (inside (*component, p))
            return text;

    // A knob shows its tooltip while its control's current response is in use.
    enum Flag
    {
        controlVersion,
        fillUse,
        responseVersion
    };
    const struct
    {
        Knob knob;
        Flag flag;
        int bits;
        const char* earlier;
    } knobTexts[] = {
        {fillStyleKnob, controlVersion, 2, "FILL STYLE: MOVE THIS KNOB TO ENABLE IT IN THIS PROJECT."},
        {timingKnob, controlVersion, 1, "TIMING: MOVE THIS KNOB TO ENABLE IT IN THIS PROJECT."},
        {fillsKnob, fillUse, 0, "FILLS: MOVE THIS KNOB TO ENABLE THE NEW FILL AMOUNT AND OFF."},
        {spaceKnob, responseVersion, 1, "SPACE: EARLIER RESPONSE RETAINED. MOVE THE KNOB TO UPDATE IT."},
        {riseKnob, responseVersion, 2, "RISE: EARLIER RESPONSE RETAINED. MOVE THE KNOB TO UPDATE IT."},
        {impactKnob, responseVersion, 4, "IMPACT: EARLIER RESPONSE RETAINED. MOVE THE KNOB TO UPDATE IT."},
    };
    for (const auto& k : knobTexts)
    {
        auto& knob = knobs[(size_t)k.knob];
        // Hovering a knob's caption counts the same as hovering the knob itself.
        if (!inside (knob, p) && !inside (knobCaptions[(size_t)k.knob], p))
            continue;
        // Each knob asks the processor about its own flag and bit: controlVersion bits 2 and 1 for
        // FILL STYLE and TIMING, the fill-use flag for FILLS, and response bits 1, 2 and 4 for
        // SPACE, RISE and IMPACT.
        const bool current = k.flag == controlVersion ? processor.isLiveControlVersionActive (k.bits)
                             : k.flag == fillUse      ? processor.isLiveFillUseActive()
                                                      : processor.isLiveResponseVersionActive (k.bits);
        // When the response is in use the knob gives its own tooltip; otherwise it gives the text
        // asking the user to move it.
        return current ? knob.getTooltip() : juce::String (k.earlier);
    }
    return {};
}

void QuellmarksVornaskAudioProcessorEditor::logDisplayScale()
{
    // Logs once per editor object; every later call returns at once.
    if (displayScaleLogged)
        return;
    displayScaleLogged = true;

    const auto screenBounds = localAreaToGlobal (getLocalBounds());
    const auto* display = juce::Desktop::getInstance().getDisplays().getDisplayForRect (screenBounds, false);
    // When no display is found for the editor's screen rectangle, the display scale is taken as 1.
    const double displayScale = display != nullptr ? display->scale : 1.0;
    const double desktopScale = (double)juce::Desktop::getInstance().getGlobalScaleFactor();

    // Both scales are written with three decimals, for example "displayScale=1.500,
    // desktopScale=1.000, editor=800x600".
    juce::Logger::writeToLog ("Quellmarks UI DPI: displayScale=" + juce::String (displayScale, 3) + ", desktopScale=" +
                              juce::String (desktopScale, 3) + ", editor=" + juce::String (screenBounds.getWidth()) +
                              "x" + juce::String (screenBounds.getHeight()));
}

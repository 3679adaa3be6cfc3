// The plug-in window over a real processor: its children and layout, what construction
// reads, which response flags the knobs switch on, the style box, the presets and the
// settings reset.

#include "EditorWindow.h"
#include "PaintedImage.h"
#include "SyntheticMouse.h"
#include "ThemeColours.h"

#include "../../editor/EditorImages.h"

#include <gtest/gtest.h>

#include <map>

namespace
{
using DspControls = Processor::DspControls;

using theme_colours::accent;

// The knob IDs are listed in the same order as DspControls::toArray, and the tests index both
// together. SPACE drives breakSensitivity, RISE buildSensitivity, IMPACT dropSensitivity, FILL
// STYLE creativity, TIMING stability and FILLS fillFrequency; the restored values in the
// construction test line up this way.
constexpr const char* knobIds[] = {"spaceKnob", "riseKnob", "impactKnob", "fillStyleKnob", "timingKnob", "fillsKnob"};

TEST (EditorWindow, ChildrenInOrderWithTheirBounds)
{
    Window w;
    auto& editor = w.open();
    // The editor is a fixed 900 x 500, cannot be resized and is opaque.
    EXPECT_EQ (editor.getWidth(), 900);
    EXPECT_EQ (editor.getHeight(), 500);
    EXPECT_FALSE (editor.isResizable());
    EXPECT_TRUE (editor.isOpaque());

    const struct
    {
        const char* id;
        juce::Rectangle<int> bounds;
    } expected[] = {
        {"drumFeelLabel", {692, 116, 82, 24}},     {"styleBox", {773, 112, 104, 32}},
        {"scanButton", {515, 33, 104, 30}},        {"settingsButton", {872, 15, 18, 17}},
        {"statusLight", {486, 45, 7, 7}},          {"midiDragTarget", {691, 196, 62, 62}},
        {"regenerateButton", {773, 212, 104, 31}}, {"saveButton", {773, 248, 104, 24}},
        {"presetButtonA", {585, 439, 13, 13}},     {"presetButtonB", {604, 439, 13, 13}},
        {"presetButtonC", {623, 439, 13, 13}},     {"savePresetButton", {644, 439, 13, 13}},
        {"spaceCaption", {42, 314, 88, 16}},       {"spaceKnob", {42, 338, 88, 98}},
        {"riseCaption", {144, 314, 88, 16}},       {"riseKnob", {144, 338, 88, 98}},
        {"impactCaption", {242, 314, 88, 16}},     {"impactKnob", {242, 338, 88, 98}},
        {"fillStyleCaption", {341, 314, 88, 16}},  {"fillStyleKnob", {341, 338, 88, 98}},
        {"timingCaption", {442, 314, 88, 16}},     {"timingKnob", {442, 338, 88, 98}},
        {"fillsCaption", {540, 314, 88, 16}},      {"fillsKnob", {540, 338, 88, 98}},
        {"helpLabel", {15, 466, 870, 24}},         {"spectrogramView", {12, 121, 446, 156}},
        {"spiderChartView", {494, 111, 146, 146}}, {"flowStateView", {672, 289, 216, 166}},
        {"settingsPanel", {0, 0, 900, 500}},
    };
    // Children are compared by index, so this table's order must match the editor's child order.
    // The settings panel comes last and spans the whole window.
    ASSERT_EQ (editor.getNumChildComponents(), (int)std::size (expected));
    for (int i = 0; i < editor.getNumChildComponents(); ++i)
    {
        const auto* c = editor.getChildComponent (i);
        SCOPED_TRACE (expected[i].id);
        EXPECT_EQ (c->getComponentID(), expected[i].id);
        EXPECT_EQ (c->getBounds(), expected[i].bounds);
        // Only the settings panel waits hidden for its cog.
        EXPECT_EQ (c->isVisible(), juce::String (expected[i].id) != "settingsPanel");
    }

    // What the user reads, and what cannot be clicked.
    const struct
    {
        const char* id;
        const char* text;
    } captions[] = {{"drumFeelLabel", "DRUM FEEL"}, {"spaceCaption", "SPACE"},          {"riseCaption", "RISE"},
                    {"impactCaption", "IMPACT"},    {"fillStyleCaption", "FILL STYLE"}, {"timingCaption", "TIMING"},
                    {"fillsCaption", "FILLS"}};
    // Each caption is a label with fixed upper-case text.
    for (const auto& c : captions)
        EXPECT_EQ (w.child<juce::Label> (c.id).getText(), c.text);
    EXPECT_EQ (w.child<OutlineButton> ("regenerateButton").getText(), "REGENERATE MIDI");
    EXPECT_EQ (w.child<OutlineButton> ("saveButton").getText(), "SAVE MIDI...");
    // Neither MIDI button can be pressed in a fresh window.
    EXPECT_FALSE (w.child ("regenerateButton").isEnabled());
    EXPECT_FALSE (w.child ("saveButton").isEnabled());
    EXPECT_EQ (w.child<ScanButton> ("scanButton").getText(), "SCAN AUDIO");
    // These four only display things: neither they nor any child of theirs takes mouse clicks.
    for (const char* id : {"statusLight", "spectrogramView", "spiderChartView", "flowStateView"})
    {
        // Both flags start true, so a call that set neither of them would fail the check.
        bool self = true, children = true;
        w.child (id).getInterceptsMouseClicks (self, children);
        EXPECT_FALSE (self || children) << id;
    }

    auto& styleBox = w.child<juce::ComboBox> ("styleBox");
    // There are exactly two styles, and ids 101 and 102 are what the other tests select by.
    ASSERT_EQ (styleBox.getNumItems(), 2);
    EXPECT_EQ (styleBox.getItemText (0), "Rock/Pop");
    EXPECT_EQ (styleBox.getItemId (0), 101);
    EXPECT_EQ (styleBox.getItemText (1), "Soul/Funk");
    EXPECT_EQ (styleBox.getItemId (1), 102);
    // With id 0 selected the box shows this placeholder.
    EXPECT_EQ (styleBox.getTextWhenNothingSelected(), "Choose a style");
}

TEST (EditorWindow, KnobsAreSetUpAlike)
{
    Window w;
    w.open();
    const char* tips[] = {
        "SPACE: Sparser leaves more room; Fuller keeps more groove. 0 is the default.",
        "RISE: Subtle to Active. Shapes fill opportunities near builds and transitions. FILLS Off wins.",
        "IMPACT: Soft to Hard. Changes hit strength and drop detection.",
        "FILL STYLE: Snare uses one snare; Kit spreads the same rhythm across the kit. 0 keeps the voicing. FILLS "
        "OFF wins.",
        "TIMING: Tight reduces offsets. Loose adds push and pull. 0 keeps timing. The planned rhythm and any swing "
        "stay intact.",
        "FILLS: Off removes fills; More uses more eligible fills. RISE shapes where fills can occur.",
    };
    // Every knob gets the same range, step, double-click value, rotary arc, colours and
    // look-and-feel. Only the tooltip and the value text differ.
    for (size_t k = 0; k < 6; ++k)
    {
        SCOPED_TRACE (knobIds[k]);
        auto& knob = w.knob (knobIds[k]);
        EXPECT_EQ (knob.getSliderStyle(), juce::Slider::RotaryHorizontalVerticalDrag);
        EXPECT_EQ (knob.getTextBoxPosition(), juce::Slider::NoTextBox);
        EXPECT_EQ (knob.getMinimum(), 0.0);
        EXPECT_EQ (knob.getMaximum(), 10.0);
        EXPECT_EQ (knob.getInterval(), 0.1);
        EXPECT_TRUE (knob.isDoubleClickReturnEnabled());
        EXPECT_EQ (knob.getDoubleClickReturnValue(), 5.0);
        const auto rotary = knob.getRotaryParameters();
        // The arc runs from 1.25 pi to 2.75 pi radians, which is 225 to 495 degrees. That is a 270
        // degree sweep that stops at its ends.
        EXPECT_FLOAT_EQ (rotary.startAngleRadians, 3.926991f);
        EXPECT_FLOAT_EQ (rotary.endAngleRadians, 8.63938f);
        EXPECT_TRUE (rotary.stopAtEnd);
        EXPECT_EQ (&knob.getLookAndFeel(), &w.editor->getLookAndFeel());
        EXPECT_EQ (knob.findColour (juce::Slider::rotarySliderFillColourId), accent);
        EXPECT_EQ (knob.findColour (juce::Slider::rotarySliderOutlineColourId), juce::Colour (0xff232d2c));
        EXPECT_EQ (knob.findColour (juce::Slider::thumbColourId), juce::Colour (0xfff5be48));
        EXPECT_EQ (knob.findColour (juce::Slider::textBoxTextColourId), juce::Colour (0xffe8e8e8));
        EXPECT_EQ (knob.findColour (juce::Slider::textBoxBackgroundColourId), juce::Colour (0x00000000));
        EXPECT_EQ (knob.getTooltip(), tips[k]);
        // Values read as (v - 5) * 2, so 7.5 shows 5.0 on the first five knobs. FILLS shows the
        // same number as a signed whole, +5.
        EXPECT_EQ (knob.getTextFromValue (7.5), k == 5 ? "+5" : "5.0");
    }
    // Joins the two end captions that are stored as knob properties.
    const auto captions = [&] (const char* id)
    {
        const auto& p = w.knob (id).getProperties();
        return p["liveMinimumLabel"].toString() + " " + p["liveMaximumLabel"].toString();
    };
    EXPECT_EQ (captions ("fillStyleKnob"), "Snare Kit");
    EXPECT_EQ (captions ("timingKnob"), "Tight Loose");
    // A fresh window's processor has FILLS use on, and the knob carries that as a property.
    EXPECT_TRUE ((bool)w.knob ("fillsKnob").getProperties()["liveFillsActive"]);
}

// Opening a window shows what the processor holds and sends nothing back.
TEST (EditorWindow, ConstructionShowsTheProcessorAndChangesNothingInIt)
{
    const struct
    {
        const char* what;
        const char* restoredStyle; // a restore stores it in lower case
        const char* setStyle;      // then stored as given, when not null
        int slot;
        int expectedId;
    } cases[] = {
        {"edm", "edm", nullptr, 2, 0},
        {"rockpop", "rockpop", nullptr, 0, 101},
        {"soulfunk restored from capitals", "SoulFunk", nullptr, 1, 102},
        {"a style set in capitals is no style of the box", "rockpop", "Soulfunk", 1, 0},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        // Four of the six restored values lie between 0.1 steps. The active preset slot comes from
        // the case.
        const auto state = olderProject ({{"selectedStyle", c.restoredStyle},
                                          {"activeControlPresetSlot", juce::String (c.slot)},
                                          {"breakSensitivity", "3.14"},
                                          {"buildSensitivity", "0"},
                                          {"dropSensitivity", "10"},
                                          {"creativity", "7.26"},
                                          {"stability", "5.04"},
                                          {"fillFrequency", "9.96"},
                                          {"liveFillUseVersion", "1"}});
        Window w (&state);
        // The style is set after the restore and before the editor opens, so the box sees the
        // processor's current style.
        if (c.setStyle != nullptr)
            w.processor.setSelectedStyle (c.setStyle);
        // Snapshot taken before the editor exists. It is compared after opening and again after
        // the editor is destroyed.
        const auto before = savedState (w.processor);

        w.open();
        auto& styleBox = w.child<juce::ComboBox> ("styleBox");
        // Only rockpop and soulfunk match an item. edm and the capitalised Soulfunk leave the box
        // on id 0 with empty text.
        EXPECT_EQ (styleBox.getSelectedId(), c.expectedId);
        if (c.expectedId == 0)
        {
            EXPECT_EQ (styleBox.getText(), "");
            EXPECT_EQ (styleBox.getTextWhenNothingSelected(), "Choose a style");
        }

        // Each knob snaps to its steps; the processor keeps what it had.
        const double shown[] = {3.1, 0.0, 10.0, 7.3, 5.0, 10.0};
        for (size_t k = 0; k < 6; ++k)
            EXPECT_NEAR (w.knob (knobIds[k]).getValue(), shown[k], 1.0e-9) << knobIds[k];
        // 3.1 reads as (3.1 - 5) * 2 = -3.8.
        EXPECT_EQ (w.knob ("spaceKnob").getTextFromValue (w.knob ("spaceKnob").getValue()), "-3.8");
        // The knob snapped, but the processor kept the exact 3.14.
        EXPECT_EQ (w.processor.getDspControls().breakSensitivity, 3.14f);

        // "ABC"[slot] picks the button's letter. Only the restored active slot is highlighted.
        for (int slot = 0; slot < 3; ++slot)
            EXPECT_EQ (w.child<PresetIconButton> (juce::String ("presetButton") + "ABC"[slot]).isSelected(),
                       slot == c.slot);

        EXPECT_EQ (savedState (w.processor), before);
        // Destroying the editor must not write anything back either.
        w.editor.reset();
        EXPECT_EQ (savedState (w.processor), before);
    }
}

// Starting from an older project with every flag off: only a knob the user moves switches
// its own control on, whatever the gesture; the window's own settings never do.
TEST (EditorWindow, OnlyAMovedKnobSwitchesItsOwnResponseOn)
{
    // Sets every control to the given value and fills slot A with a Soul/Funk preset whose
    // breakSensitivity is 8.
    const auto state = [] (const juce::String& value)
    {
        auto attributes = allControlsAt (value);
        attributes["preset0HasValue"] = "1";
        attributes["preset0Style"] = "soulfunk";
        attributes["preset0BreakSensitivity"] = "8";
        return olderProject (attributes);
    };

    {
        SCOPED_TRACE ("construction, preset recall and the settings reset");
        const auto older = state ("2");
        Window w (&older);
        w.open();
        // The four numbers are mapping, FILLS use, response mask and control mask, as in the case
        // table below.
        EXPECT_EQ (flags (w.processor), "0 0 0 0");
        // Recalling slot A moves SPACE to 8 without switching any flag on.
        w.click ("presetButtonA");
        EXPECT_NEAR (w.knob ("spaceKnob").getValue(), 8.0, 1.0e-9);
        EXPECT_EQ (flags (w.processor), "0 0 0 0");
        // The reset puts every knob back to 5.0 and still leaves every flag off.
        w.resetThroughSettings();
        EXPECT_EQ (w.knob ("spaceKnob").getValue(), 5.0);
        EXPECT_EQ (flags (w.processor), "0 0 0 0");
        EXPECT_FALSE ((bool)w.knob ("fillsKnob").getProperties()["liveFillsActive"]);
        // With FILLS use off, 0 on the FILLS knob reads -10 rather than OFF.
        EXPECT_EQ (w.knob ("fillsKnob").getTextFromValue (0.0), "-10");
    }

    enum Gesture
    {
        move,
        doubleClick,
        altClick
    };
    // Each knob owns one flag. SPACE, RISE and IMPACT are bits 1, 2 and 4 of the response mask,
    // TIMING and FILL STYLE are bits 1 and 2 of the control mask, and FILLS sets FILLS use. A
    // double-click from 5 leaves the value at 5 and switches nothing on.
    const struct
    {
        size_t knob;
        Gesture gesture;
        const char* start;
        const char* flags; // mapping, FILLS use, response mask, control mask
        double value;      // the knob's value afterwards
    } cases[] = {
        {0, move, "2", "0 0 1 0", 7.0},        {1, move, "2", "0 0 2 0", 7.0},
        {2, move, "2", "0 0 4 0", 7.0},        {3, move, "2", "0 0 0 2", 7.0},
        {4, move, "2", "0 0 0 1", 7.0},        {5, move, "2", "0 1 0 0", 7.0},
        {5, doubleClick, "2", "0 1 0 0", 5.0}, {0, doubleClick, "2", "0 0 1 0", 5.0},
        {4, altClick, "8", "0 0 0 1", 5.0},    {5, altClick, "8", "0 1 0 0", 5.0},
        {5, doubleClick, "5", "0 0 0 0", 5.0}, {2, doubleClick, "5", "0 0 0 0", 5.0},
        {3, move, "5", "0 0 0 0", 5.0}, // a "move" to where it already is
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (knobIds[c.knob]) + " gesture " + juce::String ((int)c.gesture) + " from " +
                      c.start);
        const auto older = state (c.start);
        Window w (&older);
        w.open();
        auto& knob = w.knob (knobIds[c.knob]);
        // The knob's centre in its own coordinates, used as both the position and the press
        // position.
        const auto position = knob.getLocalBounds().getCentre().toFloat();
        switch (c.gesture)
        {
            case move:
                knob.setValue (c.value, juce::sendNotificationSync);
                break;
            case doubleClick:
                // A synthetic double-click returns the knob to its double-click value, 5.0.
                knob.mouseDoubleClick (tambrelo::host::syntheticMouseEvent (knob, position, position, false, false));
                break;
            case altClick:
            {
                // An event with the alt key and left button held, built by hand and delivered as a
                // press and release at one point. The cases expect the knob to end at 5.0 from a
                // start of 8.
                const juce::MouseEvent e (
                    juce::Desktop::getInstance().getMainMouseSource(), position,
                    juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier | juce::ModifierKeys::altModifier),
                    juce::MouseInputSource::defaultPressure, juce::MouseInputSource::defaultOrientation,
                    juce::MouseInputSource::defaultRotation, juce::MouseInputSource::defaultTiltX,
                    juce::MouseInputSource::defaultTiltY, &knob, &knob, juce::Time(), position, juce::Time(), 1, false);
                knob.mouseDown (e);
                knob.mouseUp (e.withNewPosition (position));
                break;
            }
        }
        EXPECT_EQ (flags (w.processor), c.flags);
        EXPECT_EQ (knob.getValue(), c.value);

        // A change reaches the processor whole; none leaves it as it was.
        const auto controls = w.processor.getDspControls().toArray();
        // No flag means the knob kept its start value.
        const bool changed = juce::String (c.flags) != "0 0 0 0";
        // The moved knob's control takes the new value only when a flag switched on. The other
        // five stay at the start value.
        for (size_t k = 0; k < 6; ++k)
            EXPECT_EQ (controls[k], k == c.knob && changed ? (float)c.value : juce::String (c.start).getFloatValue())
                << knobIds[k];

        // The FILLS knob follows the processor's liveFillUseVersion. Its property and its text for
        // 0 switch together, reading OFF when the version is 1.
        const bool fillsOn = w.processor.getLiveFillUseVersion() == 1;
        EXPECT_EQ ((bool)w.knob ("fillsKnob").getProperties()["liveFillsActive"], fillsOn);
        EXPECT_EQ (w.knob ("fillsKnob").getTextFromValue (0.0), fillsOn ? "OFF" : "-10");
    }
}

// A value restored between the knob's steps stays in the processor until some knob moves.
TEST (EditorWindow, ARestoredValueBetweenStepsStaysUntilAKnobMoves)
{
    const auto state = olderProject ({{"breakSensitivity", "3.14"}});
    Window w (&state);
    w.open();
    // Opening the editor leaves the off-step value in the processor.
    EXPECT_EQ (w.processor.getDspControls().breakSensitivity, 3.14f);
    // Moving RISE hands the processor SPACE's shown 3.1 along with RISE's 6.0, so the exact 3.14
    // is lost at that moment.
    w.knob ("riseKnob").setValue (6.0, juce::sendNotificationSync);
    EXPECT_EQ (w.processor.getDspControls().breakSensitivity, 3.1f);
    EXPECT_EQ (w.processor.getDspControls().buildSensitivity, 6.0f);
}

TEST (EditorWindow, StyleBoxSendsTheStyleNameOfItsSelection)
{
    Window w;
    w.open();
    auto& box = w.child<juce::ComboBox> ("styleBox");
    const struct
    {
        int id;
        const char* style;
    } cases[] = {{102, "soulfunk"}, {101, "rockpop"}, {0, "unsupported"}, {102, "soulfunk"}};
    for (const auto& c : cases)
    {
        // A synchronous notification makes the processor hold the style before the check.
        box.setSelectedId (c.id, juce::sendNotificationSync);
        EXPECT_EQ (w.processor.getSelectedStyle(), c.style) << c.id;
    }
    // Only the user's choice goes to the processor.
    box.setSelectedId (101, juce::dontSendNotification);
    // A selection made without notification does not reach the processor.
    EXPECT_EQ (w.processor.getSelectedStyle(), "soulfunk");
}

TEST (EditorWindow, PresetsStoreRecallAndSurviveTheSettingsReset)
{
    const auto state = olderProject ({{"engineMode", "Stable"}, {"liveSpaceResponseVersion", "1"}});
    Window w (&state);
    w.open();
    // One mark per slot, in the order A, B, C: 1 where that button is highlighted.
    const auto selected = [&]
    {
        juce::String marks;
        for (const char* id : {"presetButtonA", "presetButtonB", "presetButtonC"})
            marks << (w.child<PresetIconButton> (id).isSelected() ? "1" : "0");
        return marks;
    };
    // All six knob values to one decimal, separated by spaces.
    const auto knobValues = [&]
    {
        juce::String values;
        for (const char* id : knobIds)
            values << juce::String (w.knob (id).getValue(), 1) << " ";
        return values.trimEnd();
    };
    // Slot A is highlighted on opening.
    EXPECT_EQ (selected(), "100");

    // Slot C, "Soul/Funk" and 3.3 everywhere, then the save button.
    w.click ("presetButtonC");
    EXPECT_EQ (selected(), "001");
    EXPECT_EQ (w.processor.getActiveControlPresetSlot(), 2);
    w.child<juce::ComboBox> ("styleBox").setSelectedId (102, juce::sendNotificationSync);
    for (const char* id : knobIds)
        w.knob (id).setValue (3.3, juce::sendNotificationSync);
    // Saving stores the current style and all six controls into the active slot, C.
    w.click ("savePresetButton");
    const auto slotC = w.processor.getControlPreset (2);
    EXPECT_TRUE (slotC.hasValue);
    EXPECT_EQ (slotC.style, "soulfunk");
    for (const auto value : slotC.controls.toArray())
        EXPECT_EQ (value, 3.3f);
    EXPECT_EQ (w.processor.getSelectedStyle(), "soulfunk");
    for (const auto value : w.processor.getDspControls().toArray())
        EXPECT_EQ (value, 3.3f);
    EXPECT_EQ (selected(), "001");

    // An empty slot B only takes the highlight.
    w.knob ("fillsKnob").setValue (9.0, juce::sendNotificationSync);
    // Snapshot taken after FILLS moves to 9.0, used to show that selecting B sends nothing.
    const auto controlsBefore = w.processor.getDspControls().toArray();
    w.click ("presetButtonB");
    EXPECT_EQ (selected(), "010");
    EXPECT_EQ (w.processor.getActiveControlPresetSlot(), 1);
    // The knobs keep 3.3 and 9.0, because nothing is loaded from an empty slot.
    EXPECT_EQ (knobValues(), "3.3 3.3 3.3 3.3 3.3 9.0");
    EXPECT_EQ (w.child<juce::ComboBox> ("styleBox").getSelectedId(), 102);
    EXPECT_EQ (w.processor.getDspControls().toArray(), controlsBefore);
    EXPECT_FALSE (w.processor.getControlPreset (1).hasValue);

    // Recalling C brings its values back to the knobs and the style box.
    w.child<juce::ComboBox> ("styleBox").setSelectedId (101, juce::sendNotificationSync);
    // Recalling C overrides the Rock/Pop chosen just before.
    w.click ("presetButtonC");
    EXPECT_EQ (knobValues(), "3.3 3.3 3.3 3.3 3.3 3.3");
    EXPECT_EQ (w.child<juce::ComboBox> ("styleBox").getSelectedId(), 102);
    EXPECT_EQ (w.processor.getSelectedStyle(), "soulfunk");

    // A preset saved with no style selected keeps "unsupported"; recalled, it selects nothing.
    w.click ("presetButtonB");
    // Saving with id 0 selected stores the style "unsupported".
    w.child<juce::ComboBox> ("styleBox").setSelectedId (0, juce::sendNotificationSync);
    w.click ("savePresetButton");
    EXPECT_EQ (w.processor.getControlPreset (1).style, "unsupported");
    w.click ("presetButtonC");
    // Going to C and back to B loads B's stored "unsupported", which selects no item.
    w.click ("presetButtonB");
    EXPECT_EQ (w.child<juce::ComboBox> ("styleBox").getSelectedId(), 0);

    // The reset: idle, Rock/Pop, Preview, every knob at 5.0; presets, active slot and
    // flags as they were.
    const auto flagsBefore = flags (w.processor);
    // A failure status makes the reset's return to status 0 visible.
    w.processor.setStatus (7, "Something failed");
    w.resetThroughSettings();
    EXPECT_EQ (w.processor.getStatusCode(), 0);
    // The reset replaces the failure text with this message.
    EXPECT_EQ (w.processor.getStatusMessage(), "Earlier SPACE and RISE response kept.");
    EXPECT_EQ (w.child<juce::ComboBox> ("styleBox").getSelectedId(), 101);
    EXPECT_EQ (w.processor.getSelectedStyle(), "rockpop");
    EXPECT_EQ (w.processor.getEngineMode(), 1);
    EXPECT_EQ (knobValues(), "5.0 5.0 5.0 5.0 5.0 5.0");
    for (const auto value : w.processor.getDspControls().toArray())
        EXPECT_EQ (value, 5.0f);
    EXPECT_EQ (flags (w.processor), flagsBefore);
    // The active slot B and its highlight survive the reset.
    EXPECT_EQ (w.processor.getActiveControlPresetSlot(), 1);
    EXPECT_EQ (selected(), "010");
    EXPECT_EQ (w.processor.getControlPreset (2).style, "soulfunk");
    EXPECT_EQ (w.processor.getControlPreset (2).controls.fillFrequency, 3.3f);
    EXPECT_EQ (w.processor.getControlPreset (1).style, "unsupported");
    EXPECT_FALSE (w.processor.getControlPreset (0).hasValue);
    // The panel stays open until its CLOSE.
    EXPECT_TRUE (w.child ("settingsPanel").isVisible());
    // The CLOSE button is found by ID inside the panel. It is then pressed with a synthetic enter,
    // down and up at (20, 10) in the button's own coordinates.
    auto* close = w.child ("settingsPanel").findChildWithID ("closeButton");
    ASSERT_NE (close, nullptr);
    SyntheticMouse mouse (*close);
    mouse.enter();
    mouse.down ({20.0f, 10.0f});
    mouse.up ({20.0f, 10.0f});
    EXPECT_FALSE (w.child ("settingsPanel").isVisible());
}

// The background art under the four titles, the logo beside the first.
TEST (EditorWindow, PaintsTheBackgroundTitlesAndLogo)
{
    Window w;
    auto& editor = w.open();
    // The magenta behind the editor exposes any pixel the editor leaves unpainted.
    const auto image = paintedImage (editor, juce::Colours::magenta);
    // Counts the pixels in an area that lie within 24 of the accent colour.
    const auto accentPixels = [&] (juce::Rectangle<int> area)
    {
        int n = 0;
        for (int y = area.getY(); y < area.getBottom(); ++y)
            for (int x = area.getX(); x < area.getRight(); ++x)
                n += colourNear (image.getPixelAt (x, y), accent, 24) ? 1 : 0;
        return n;
    };
    // Bold Inter 26 "TAMBRELO" fills far more of its box than Inter 11 the others.
    EXPECT_GT (accentPixels ({15, 14, 390, 36}), 400);
    for (const auto area : {juce::Rectangle<int> (15, 49, 270, 20), juce::Rectangle<int> (15, 96, 440, 22),
                            juce::Rectangle<int> (15, 296, 200, 22)})
        EXPECT_GT (accentPixels (area), 40) << area.toString();
    // The text starts at the box's left edge, no further right than a letter's bearing.
    EXPECT_GT (accentPixels ({15, 14, 20, 36}), 0);

    // The whole window is covered: nothing of the magenta behind it shows.
    for (int y = 0; y < 500; y += 7)
        for (int x = 0; x < 900; x += 7)
            ASSERT_FALSE (colourNear (image.getPixelAt (x, y), juce::Colours::magenta, 8)) << x << ", " << y;

    // The logo inside its box, over the art stretched as the window stretches it.
    juce::Image art (juce::Image::ARGB, 900, 500, true);
    {
        // The reference is the background image alone, stretched to 900 x 500 as the editor
        // stretches it.
        juce::Graphics g (art);
        g.drawImage (loadEditorImage (EditorImage::background), art.getBounds().toFloat(),
                     juce::RectanglePlacement::stretchToFit);
    }
    // Counts the pixels in an area that differ from the reference by more than 2.
    const auto differing = [&] (juce::Rectangle<int> area)
    {
        int n = 0;
        for (int y = area.getY(); y < area.getBottom(); ++y)
            for (int x = area.getX(); x < area.getRight(); ++x)
                n += colourNear (image.getPixelAt (x, y), art.getPixelAt (x, y), 2) ? 0 : 1;
        return n;
    };
    // The logo box at (397, 11) must differ from the bare art in more than 200 pixels.
    EXPECT_GT (differing ({397, 11, 46, 52}), 200);
    // The strip to the right of the logo box, and the area left of it between the titles, show
    // only the art.
    EXPECT_EQ (differing ({443, 0, 40, 90}), 0);
    EXPECT_EQ (differing ({300, 60, 90, 30}), 0);
}
} // namespace

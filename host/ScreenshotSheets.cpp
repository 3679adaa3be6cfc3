/*
 * Builds the named components a screenshot run renders: sheets that show editor parts in fixed
 * states with a note under each, and the plug-in's window over a processor in a chosen state.
 * Sheet draws the shared background, title and notes, and owns the children its subclasses create
 * with new. Pointer sends made-up mouse events so that hover and press looks appear without a real
 * pointer. EditorStage runs a processor inside HostStandIn and plays a demo song through it, so a
 * scan reaches a given status before the shot. makeComponentSheets returns every sheet in a fixed
 * order.
 */
#include "ScreenshotSheets.h"

#include "DemoSong.h"
#include "HostStandIn.h"
#include "SyntheticMouseEvent.h"
#include "editor/CustomButtons.h"
#include "editor/EditorFonts.h"
#include "editor/EditorImages.h"
#include "editor/EditorTheme.h"
#include "editor/FlatPluginLookAndFeel.h"
#include "editor/FlowStateView.h"
#include "editor/MidiDragTarget.h"
#include "editor/PluginEditor.h"
#include "editor/SettingsPanel.h"
#include "editor/SonogramView.h"
#include "editor/SpiderChartView.h"

#include <atomic>
#include <cmath>
#include <functional>
#include <thread>

namespace tambrelo::host
{
namespace
{
/** A sheet: the window's background art behind a title, with its children placed by the
    subclass. */
class Sheet : public juce::Component
{
public:
    explicit Sheet (juce::String titleText) : title (std::move (titleText))
    {
        // Each sheet has its own look-and-feel with the knob image and the embedded Inter font.
        setOpaque (true);
        lookAndFeel.setKnobImage (loadEditorImage (EditorImage::knob));
        lookAndFeel.useEmbeddedInter();
        setLookAndFeel (&lookAndFeel);
    }

    ~Sheet() override
    {
        // Children came from new through place, so the sheet deletes them; the look-and-feel is
        // detached before its member is destroyed.
        deleteAllChildren();
        setLookAndFeel (nullptr);
    }

    void paint (juce::Graphics& g) override
    {
        // Stretched to fill the whole sheet, whatever size the subclass gives it.
        g.drawImage (loadEditorImage (EditorImage::background), getLocalBounds().toFloat(),
                     juce::RectanglePlacement::stretchToFit);
        g.setColour (theme::accent);
        g.setFont (interFont (26.0f));
        g.drawText (title, 15, 14, getWidth() - 30, 36, juce::Justification::centredLeft, true);
        g.setFont (interFont (11.0f));
        // Notes are text painted on the sheet, not components, so any child placed over one covers
        // it.
        for (const auto& note : notes)
            g.drawText (note.text, note.area, juce::Justification::centredLeft, true);
    }

protected:
    // Sets the bounds before adding, and returns the child as its own type so the caller can go on
    // setting it up.
    template <typename ComponentType> ComponentType* place (ComponentType* child, juce::Rectangle<int> area)
    {
        child->setBounds (area);
        addAndMakeVisible (child);
        return child;
    }

    void note (const juce::String& text, juce::Rectangle<int> area) { notes.push_back ({text, area}); }

    FlatPluginLookAndFeel lookAndFeel;
    // A default look-and-feel with no knob image set, used for the rows that show knobs without
    // it.
    FlatPluginLookAndFeel plainLookAndFeel; // knobs without the knob image

private:
    struct Note
    {
        juce::String text;
        juce::Rectangle<int> area;
    };

    juce::String title;
    std::vector<Note> notes;
};

juce::Label* caption (const juce::String& text, float height, juce::Justification justification)
{
    // Returns an unowned label; once it is handed to place, the sheet's destructor deletes it.
    auto* label = new juce::Label ({}, text);
    label->setColour (juce::Label::textColourId, theme::accent);
    label->setFont (interFont (height));
    label->setJustificationType (justification);
    return label;
}

juce::Slider* knob (double value, juce::LookAndFeel& lookAndFeel)
{
    // The slider keeps a pointer to the look-and-feel passed in, which must outlive it.
    auto* slider = new juce::Slider();
    slider->setLookAndFeel (&lookAndFeel);
    slider->setSliderStyle (juce::Slider::RotaryHorizontalVerticalDrag);
    slider->setTextBoxStyle (juce::Slider::NoTextBox, true, 0, 0);
    slider->setRange (0.0, 10.0, 0.1);
    // No notification, so no listener runs while the sheet is built.
    slider->setValue (value, juce::dontSendNotification);
    return slider;
}

class KnobSheet : public Sheet
{
public:
    KnobSheet() : Sheet ("KNOBS")
    {
        // Four values along each row: both ends of the 0 to 10 range, the middle and a value in
        // between.
        const double values[] = {0.0, 5.0, 7.3, 10.0};
        const struct
        {
            const char* label;
            bool image, captions;
        } rows[] = {{"IMAGE, CAPTIONS", true, true},
                    {"IMAGE", true, false},
                    {"NO IMAGE, CAPTIONS", false, true},
                    {"NO IMAGE", false, false}};
        for (int r = 0; r < 4; ++r)
        {
            // Rows are 128 pixels apart from y 70; the last knob ends at 70 + 3 * 128 + 24 + 98 =
            // 576, inside the sheet's height of 590.
            const int top = 70 + r * 128;
            note (rows[r].label, {15, top + 56, 150, 22});
            for (int c = 0; c < 4; ++c)
            {
                const int left = 175 + c * 104;
                place (caption ("SPACE " + juce::String (values[c], 1), 10.8f, juce::Justification::centred),
                       {left, top, 88, 16});
                auto* k =
                    place (knob (values[c], rows[r].image ? lookAndFeel : plainLookAndFeel), {left, top + 24, 88, 98});
                // Only the caption rows get the end labels.
                if (rows[r].captions)
                    setKnobCaptions (*k, "Sparser", "Fuller");
            }
        }
        setSize (620, 590);
    }

    ~KnobSheet() override
    {
        // Clears the look-and-feel that knob gave each slider before the base destructor deletes
        // the children.
        for (auto* child : getChildren())
            child->setLookAndFeel (nullptr);
    }
};

/** The style box drawn as it looks while the mouse is held on it. */
class PressedComboBox : public juce::ComboBox
{
public:
    void paint (juce::Graphics& g) override
    {
        // Passes true as the button-down flag, so this box always draws in its pressed look.
        getLookAndFeel().drawComboBox (g, getWidth(), getHeight(), true, 0, 0, getWidth(), getHeight(), *this);
    }
};

juce::ComboBox* styleBox (juce::ComboBox* box, int selectedId)
{
    box->setTextWhenNothingSelected ("Choose a style");
    box->addItem ("Rock/Pop", 101);
    box->addItem ("Soul/Funk", 102);
    // Id 0 selects nothing, which leaves the placeholder text showing.
    box->setSelectedId (selectedId, juce::dontSendNotification);
    // Transparent over the sheet's art, with every other part in the accent colour.
    box->setColour (juce::ComboBox::backgroundColourId, theme::transparent);
    box->setColour (juce::ComboBox::textColourId, theme::accent);
    box->setColour (juce::ComboBox::outlineColourId, theme::accent);
    box->setColour (juce::ComboBox::arrowColourId, theme::accent);
    return box;
}

class StyleSheet : public Sheet
{
public:
    StyleSheet() : Sheet ("STYLE BOX AND TYPE")
    {
        const struct
        {
            const char* what;
            juce::ComboBox* box;
        } boxes[] = {{"CLOSED", styleBox (new juce::ComboBox(), 101)},
                     {"PRESSED", styleBox (new PressedComboBox(), 101)},
                     {"SOUL/FUNK", styleBox (new juce::ComboBox(), 102)},
                     {"NOTHING SELECTED", styleBox (new juce::ComboBox(), 0)}};
        for (int i = 0; i < 4; ++i)
        {
            // One row per box, 48 pixels apart, each with a note and a DRUM FEEL caption beside
            // it.
            const int top = 70 + i * 48;
            note (boxes[i].what, {15, top + 4, 160, 24});
            place (caption ("DRUM FEEL", 11.0f, juce::Justification::centredLeft), {190, top + 4, 82, 24});
            place (boxes[i].box, {271, top, 104, 32});
        }

        const struct
        {
            juce::String text;
            juce::Font font;
        } samples[] = {
            {"interFont 26: TAMBRELO", interFont (26.0f)},
            {"interFont 11.5: SCAN AUDIO  REGENERATE MIDI  SAVE MIDI...", interFont (11.5f)},
            {juce::String::fromUTF8 ("interTypeface 13.2: Insert the plugin on your DAW\u2019s master track."),
             interTypeface (13.2f)},
            {"interTypeface 9.8: -10  4.6  10  Sparser  Fuller", interTypeface (9.8f)},
            {"interTypeface bolded 15: ABOUT  LINKS  MAINTENANCE", interTypeface (15.0f).boldened()},
            {"default sans-serif 15: Drag MIDI to DAW", juce::Font (15.0f)},
            {"consolasFont 13.2 (falls back): READY TO SCAN", consolasFont (13.2f)}};
        // Font samples stack 34 pixels apart under the boxes: seven end at 280 + 7 * 34 = 518, so
        // the sheet is 534 high.
        int top = 280;
        for (const auto& s : samples)
        {
            auto* label = place (new juce::Label ({}, s.text), {15, top, 590, 30});
            label->setColour (juce::Label::textColourId, theme::lightGrey);
            label->setFont (s.font);
            top += 34;
        }
        setSize (620, top + 16);
    }
};

class SpiderSheet : public Sheet
{
public:
    SpiderSheet() : Sheet ("SPIDER CHART")
    {
        using Controls = QuellmarksVornaskAudioProcessor::DspControls;
        // Values below 0 and above 10 sit beside the defaults and a mix of in-range values.
        const struct
        {
            const char* what;
            Controls values;
        } charts[] = {{"DEFAULTS", Controls{}},
                      {"ALL -1", {-1.0f, -1.0f, -1.0f, -1.0f, -1.0f, -1.0f}},
                      {"ALL 12", {12.0f, 12.0f, 12.0f, 12.0f, 12.0f, 12.0f}},
                      {"MIXED", {2.0f, 8.5f, 7.3f, 0.0f, 10.0f, 4.0f}}};
        for (int i = 0; i < 4; ++i)
        {
            // A 2 by 2 grid, 200 pixels across and 190 down.
            const int left = 20 + (i % 2) * 200;
            const int top = 70 + (i / 2) * 190;
            auto* view = place (new SpiderChartView(), {left, top, 146, 146});
            view->setValues (charts[i].values);
            note (charts[i].what, {left, top + 150, 146, 22});
        }
        setSize (420, 460);
    }
};

class ImageSheet : public Sheet
{
public:
    ImageSheet() : Sheet ("IMAGES")
    {
        // Entries with a name start a group; entries with an empty name carry on the row of the
        // group above them.
        const struct
        {
            const char* what;
            EditorImage image;
            int width, height;
        } shown[] = {{"LOGO", EditorImage::logo, 46, 52},       {"LAMPS", EditorImage::lampAmber, 7, 7},
                     {"", EditorImage::lampBrightRed, 7, 7},    {"", EditorImage::lampDarkRed, 7, 7},
                     {"COG", EditorImage::cog, 18, 17},         {"", EditorImage::cogHover, 18, 17},
                     {"", EditorImage::cogPressed, 18, 17},     {"DROP TARGET", EditorImage::dropInactive, 62, 62},
                     {"", EditorImage::dropActive, 62, 62},     {"", EditorImage::dropPressed, 62, 62},
                     {"PRESETS", EditorImage::presetA, 13, 13}, {"", EditorImage::presetAActive, 13, 13},
                     {"", EditorImage::presetB, 13, 13},        {"", EditorImage::presetBActive, 13, 13},
                     {"", EditorImage::presetC, 13, 13},        {"", EditorImage::presetCActive, 13, 13},
                     {"", EditorImage::savePreset, 13, 13},     {"", EditorImage::savePresetPressed, 13, 13}};
        // Each group on its own row: at the window's sizes on the left, at the images' own
        // sizes on the right.
        int top = 70;
        int x = 0;
        int natural = 0;
        int rowHeight = 0;
        for (const auto& s : shown)
        {
            const auto image = loadEditorImage (s.image);
            if (juce::String (s.what).isNotEmpty())
            {
                // A new group starts below the tallest image of the last row; for the first group
                // rowHeight is 0, so it lands at 94.
                top += rowHeight + 24;
                x = 190;
                natural = 450;
                rowHeight = 0;
                note (s.what, {15, top, 160, 22});
            }
            // Each image appears twice: at the size the window uses it, then at its own pixel size
            // from x 450.
            place (new juce::ImageComponent(), {x, top, s.width, s.height})->setImage (image);
            place (new juce::ImageComponent(), {natural, top, image.getWidth(), image.getHeight()})->setImage (image);
            x += s.width + 12;
            natural += image.getWidth() + 10;
            // The row height covers both copies, since the copy at its own size can be taller than
            // the window-sized one.
            rowHeight = juce::jmax (rowHeight, image.getHeight(), s.height);
        }
        note ("AT WINDOW SIZE", {190, 66, 200, 22});
        note ("AT IMAGE SIZE", {450, 66, 200, 22});
        setSize (900, top + rowHeight + 24);
    }
};

/** The pointer's part in a state shown: mouse events from the main mouse source handed
    straight to the component. The component then takes no real mouse input, so the X
    server's pointer cannot change what is shown. */
class Pointer
{
public:
    explicit Pointer (juce::Component& target) : component (target)
    {
        // Real mouse input stays off for the target after the Pointer is gone, not only while it
        // exists.
        component.setInterceptsMouseClicks (false, false);
    }

    void hover() { component.mouseEnter (event (false)); }
    void press() { component.mouseDown (event (true)); }
    // Exits with the button still down, as after pressing and dragging off.
    void leave() { component.mouseExit (event (true)); }
    void click()
    {
        // A whole click in order: enter, down, up with the button released, then exit.
        hover();
        press();
        component.mouseUp (event (false));
        component.mouseExit (event (false));
    }

private:
    juce::MouseEvent event (bool buttonDown) const
    {
        // Every event lands at the component's centre.
        const auto centre = component.getLocalBounds().getCentre().toFloat();
        return syntheticMouseEvent (component, centre, centre, buttonDown, false);
    }

    juce::Component& component;
};

enum class ButtonState
{
    idle,
    hovered,
    pressed,
    disabled,
    disabledHovered,
    selected,
    pressedThenLeft
};

void showState (juce::Component& button, ButtonState state)
{
    // The Pointer is made for every state, so each shown button ignores the real mouse, even when
    // idle.
    Pointer pointer (button);
    switch (state)
    {
        case ButtonState::idle:
            break;
        case ButtonState::hovered:
            pointer.hover();
            break;
        case ButtonState::pressed:
            pointer.hover();
            pointer.press();
            break;
        case ButtonState::disabled:
            button.setEnabled (false);
            break;
        case ButtonState::disabledHovered:
            button.setEnabled (false);
            pointer.hover();
            break;
        case ButtonState::selected:
            // Only preset buttons have a selected state; any other component stays as it is.
            if (auto* preset = dynamic_cast<PresetIconButton*> (&button))
                preset->setSelected (true);
            break;
        case ButtonState::pressedThenLeft:
            pointer.hover();
            pointer.press();
            pointer.leave();
            break;
    }
}

class ButtonSheet : public Sheet
{
public:
    ButtonSheet() : Sheet ("BUTTONS")
    {
        const struct
        {
            const char* what;
            int width, height;
            // A factory, because each row needs a new component for each of its five columns.
            std::function<juce::Component*()> make;
            ButtonState other;
            const char* otherWhat;
        } rows[] = {
            {"SCAN", 104, 30, [] { return new ScanButton(); }, ButtonState::disabledHovered, "DISABLED, HOVERED"},
            {"REGENERATE", 104, 31, [] { return outline ("REGENERATE MIDI"); }, ButtonState::disabledHovered,
             "DISABLED, HOVERED"},
            {"SAVE", 104, 24, [] { return outline ("SAVE MIDI..."); }, ButtonState::disabledHovered,
             "DISABLED, HOVERED"},
            {"SETTINGS COG", 18, 17,
             []
             {
                 auto* cog = new PresetIconButton();
                 cog->setImages (loadEditorImage (EditorImage::cog), loadEditorImage (EditorImage::cogHover),
                                 loadEditorImage (EditorImage::cogPressed));
                 return cog;
             },
             ButtonState::pressedThenLeft, "PRESSED, LEFT"},
            {"PRESET A", 13, 13, [] { return preset (EditorImage::presetA, EditorImage::presetAActive); },
             ButtonState::selected, "SELECTED"},
            {"PRESET B", 13, 13, [] { return preset (EditorImage::presetB, EditorImage::presetBActive); },
             ButtonState::selected, "SELECTED"},
            {"PRESET C", 13, 13, [] { return preset (EditorImage::presetC, EditorImage::presetCActive); },
             ButtonState::selected, "SELECTED"},
            {"SAVE PRESET", 13, 13, [] { return preset (EditorImage::savePreset, EditorImage::savePresetPressed); },
             ButtonState::selected, "SELECTED"},
            {"NO IMAGES", 13, 13, [] { return new PresetIconButton(); }, ButtonState::selected, "SELECTED"},
        };
        // The first four columns are the same for every row; the fifth shows the row's own extra
        // state.
        const ButtonState columns[] = {ButtonState::idle, ButtonState::hovered, ButtonState::pressed,
                                       ButtonState::disabled};
        const char* columnNames[] = {"IDLE", "HOVERED", "PRESSED", "DISABLED"};
        for (int c = 0; c < 4; ++c)
            note (columnNames[c], {150 + c * 130, 62, 120, 22});
        note ("OTHER", {150 + 4 * 130, 62, 150, 22});

        int top = 92;
        for (const auto& row : rows)
        {
            // Rows are at least 22 high so the notes fit, and smaller buttons are centred: a
            // 13-pixel preset gets (22 - 13) / 2 = 4 pixels above.
            const int height = juce::jmax (row.height, 22);
            note (row.what, {15, top, 130, height});
            for (int c = 0; c < 5; ++c)
            {
                auto* button =
                    place (row.make(), {150 + c * 130, top + (height - row.height) / 2, row.width, row.height});
                showState (*button, c < 4 ? columns[c] : row.other);
            }
            // The extra state's name goes just right of the fifth button, whose width varies by
            // row.
            note (row.otherWhat, {150 + 4 * 130 + row.width + 8, top, 140, height});
            top += height + 14;
        }

        // The scan button's four captions.
        note ("SCAN CAPTIONS", {15, top, 130, 30});
        const char* captions[] = {"SCAN AUDIO", "CANCEL SCAN", "STOP CAPTURE", "CANCEL"};
        // The captions are set directly on the button, without driving a scan.
        for (int c = 0; c < 4; ++c)
            place (new ScanButton(), {150 + c * 130, top, 104, 30})->setText (captions[c]);
        setSize (950, top + 30 + 24);
    }

private:
    static juce::Component* outline (const char* text)
    {
        auto* button = new OutlineButton();
        button->setText (text);
        return button;
    }

    static juce::Component* preset (EditorImage normal, EditorImage active)
    {
        auto* button = new PresetIconButton();
        button->setToggleImages (loadEditorImage (normal), loadEditorImage (active));
        return button;
    }
};

class DragTargetSheet : public Sheet
{
public:
    DragTargetSheet() : Sheet ("MIDI DRAG TARGET")
    {
        // Gives the targets a real file on disk that holds only a four-letter header tag, not a
        // playable MIDI file; TemporaryFile deletes it with the sheet.
        midi.getFile().replaceWithText ("MThd");
        const struct
        {
            const char* what;
            bool file;
            bool blinkMode, blinkPhase;
            bool press;
        } states[] = {{"NO FILE", false, false, false, false},      {"READY", true, false, false, false},
                      {"PRESSED", true, false, false, true},        {"BLINK, PHASE OFF", true, true, false, false},
                      {"BLINK, PHASE ON", true, true, true, false}, {"NO FILE, PRESSED", false, false, false, true}};
        // The six states twice: once with the drop images, once with none.
        for (int images = 0; images < 2; ++images)
        {
            const int top = 70 + images * 120;
            note (images == 0 ? "IMAGES" : "NO IMAGES", {15, top + 20, 110, 22});
            for (int i = 0; i < 6; ++i)
            {
                const int left = 130 + i * 130;
                auto* target = place (new MidiDragTarget(), {left, top, 62, 62});
                if (images == 0)
                    target->setImages (loadEditorImage (EditorImage::dropInactive),
                                       loadEditorImage (EditorImage::dropActive),
                                       loadEditorImage (EditorImage::dropPressed));
                // An empty File stands for no file.
                target->setFile (states[i].file ? midi.getFile() : juce::File());
                target->setBlink (states[i].blinkMode, states[i].blinkPhase);
                // Made for every target, pressed or not, so none of them takes real mouse input.
                Pointer pointer (*target);
                if (states[i].press)
                {
                    pointer.hover();
                    pointer.press();
                }
                note (states[i].what, {left, top + 68, 125, 22});
            }
        }
        setSize (920, 330);
    }

private:
    juce::TemporaryFile midi{".mid"};
};

class FlowSheet : public Sheet
{
public:
    FlowSheet() : Sheet ("FLOW STATE")
    {
        // Long enough to scroll in the view.
        const juce::String longError ("Tempo or time signature changed. Scan a section with constant tempo and 4/4.");
        const struct
        {
            const char* what;
            int status;
            const char* host;
            juce::String text;
            double captured;
        } views[] = {
            {"0 IDLE", 0, "", "", 0.0},
            {"0 IDLE, EARLIER RESPONSE", 0, "", "Earlier SPACE and RISE response kept.", 0.0},
            {"1 ARMED", 1, "", "Scan armed. Start playback in your DAW.", 0.0},
            {"2 CAPTURING", 2, "120 BPM - 4/4", "Listening...", 67.4},
            {"5 ANALYSING", 5, "120 BPM - 4/4", "Analyzing audio and building MIDI.", 67.4},
            {"6 MIDI READY", 6, "120 BPM - 4/4", "MIDI ready. Hold and drag into your DAW.", 67.4},
            {"6 READY, EARLIER RESPONSE", 6, "", "MIDI ready. Earlier SPACE and RISE response kept", 67.4},
            {"6 READY, NO HOST TIMING", 6, "", "MIDI ready. Host timing data missing; fills may be limited", 67.4},
            {"7 ERROR, NO MESSAGE", 7, "", "", 3.0},
            {"7 ERROR, SCROLLING", 7, "", longError, 42.0},
            {"9 UNKNOWN", 9, "", "", 0.0},
            {"3 ANALYSING, NO HOST", 3, "", "", 12.0},
        };
        for (int i = 0; i < 12; ++i)
        {
            // Three rows of four, 232 pixels across and 200 down: view 5 lands in column 1 of row
            // 1.
            const int left = 15 + (i % 4) * 232;
            const int top = 70 + (i / 4) * 200;
            auto* view = place (new FlowStateView(), {left, top, 216, 166});
            // No Pointer is made here, so real mouse input is turned off directly.
            view->setInterceptsMouseClicks (false, false);
            view->setState (views[i].status, 0, views[i].host, views[i].text, views[i].captured, 300.0, {});
            note (views[i].what, {left, top + 170, 216, 22});
        }
        setSize (15 + 4 * 232, 70 + 3 * 200 + 10);
    }
};

/** A made-up song's spectrogram, the first columns of 240: a falling floor, kick pulses
    in the low bands, a hi-hat at the top and a wandering melody line. */
SpectrumSnapshot generatedHistory (int columns)
{
    SpectrumSnapshot snapshot;
    snapshot.columns = columns;
    // 72 bands per column, stored column after column: the value for column i and band j sits at i
    // * 72 + j.
    snapshot.bands = 72;
    snapshot.values.resize ((size_t)columns * 72);
    for (int i = 0; i < columns; ++i)
    {
        // The melody band swings between 22 and 38 around band 30; at column 0 it is 30.
        const int melody = (int)std::round (30.0 + 8.0 * std::sin (i * 0.05));
        for (int j = 0; j < 72; ++j)
        {
            // The floor falls with band height and slowly swells and fades over time.
            double v = 0.55 * std::exp (-j / 22.0) * (0.6 + 0.4 * std::sin (i * 0.07));
            // Kick: two of every eight columns, full in band 0 and fading to nothing by band 10.
            if (i % 8 < 2 && j < 10)
                v += 0.5 * (1.0 - j / 10.0);
            // Hi-hat: one column in four, in the bands above 50.
            if (i % 4 == 2 && j > 50)
                v += 0.35;
            // The melody line is three bands wide.
            if (std::abs (j - melody) <= 1)
                v += 0.6;
            // Capped at 1; column 0, band 0 gets 0.55 * 0.6 + 0.5 = 0.83.
            snapshot.values[(size_t)i * 72 + (size_t)j] = (float)juce::jmin (v, 1.0);
        }
    }
    return snapshot;
}

juce::String controlsText (const quellmarks::live::ControlValues& controls, uint8_t mask, bool fillsPolicy,
                           bool fillsOff)
{
    // Gives the sheets text from the view's own formatter.
    return SpectrogramView::lastGeneratedControlsText (controls, mask, fillsPolicy, fillsOff);
}

/** A summary as the live status pump makes it from a song plan's sections. */
ArrangementSummary liveSummary (const char* sections, std::size_t fills, bool lowConfidence)
{
    // Splits the words on spaces into section names.
    return quellmarks::beta::summariseArrangement (false, juce::StringArray::fromTokens (sections, " ", ""), fills,
                                                   lowConfidence);
}

struct SpectrogramState
{
    const char* what;
    int status;
    int tick;
    double captured;
    int columns;
    ArrangementSummary summary;
    bool ready;
    juce::String feel, controls;
};

class SpectrogramSheet : public Sheet
{
public:
    SpectrogramSheet (const char* title, const std::vector<SpectrogramState>& states) : Sheet (title)
    {
        for (size_t n = 0; n < states.size(); ++n)
        {
            const auto& s = states[n];
            // Two columns 462 apart; the sheet's height rounds the row count up, so 8 states give
            // 4 rows and 6 states give 3.
            const int left = 15 + (int)(n % 2) * 462;
            const int top = 70 + (int)(n / 2) * 190;
            auto* view = place (new SpectrogramView(), {left, top, 446, 156});
            // Each view gets a made-up history with the state's column count, from 0 to 240.
            view->setSpectrumData (generatedHistory (s.columns));
            view->setState (s.status, s.tick, s.captured);
            view->setArrangementSummary (s.summary, s.ready);
            view->setLastGeneratedTexts (s.feel, s.controls, true);
            note (s.what, {left, top + 158, 446, 22});
        }
        setSize (15 + 2 * 462, 70 + (int)((states.size() + 1) / 2) * 190 + 6);
    }
};

std::unique_ptr<juce::Component> spectrogramStates()
{
    // Shared by the ready and error states, which pass different ready flags with it.
    const auto ready = liveSummary ("intro verse build drop break drop outro", 6, true);
    return std::make_unique<SpectrogramSheet> (
        "SPECTROGRAM", std::vector<SpectrogramState>{
                           {"0 IDLE, NO DATA", 0, 0, 0.0, 0, {}, false, {}, {}},
                           {"0 IDLE, 240 COLUMNS", 0, 0, 0.0, 240, {}, false, {}, {}},
                           {"1 ARMED", 1, 12, 0.0, 0, {}, false, {}, {}},
                           {"2 CAPTURING, 0.01 S: NO SWEEP, NO DOTS", 2, 30, 0.01, 1, {}, false, {}, {}},
                           {"2 CAPTURING, 3.2 S: SWEEP, THIRD DOT LARGE", 2, 0, 3.2, 60, {}, false, {}, {}},
                           {"5 ANALYSING", 5, 40, 67.4, 240, {}, false, {}, {}},
                           {"6 MIDI READY, LIVE SUMMARY", 6, 0, 67.4, 240, ready, true, {}, {}},
                           {"7 ERROR: NO OVERLAY, NO PANEL", 7, 0, 42.0, 150, ready, false, {}, {}},
                       });
}

std::unique_ptr<juce::Component> arrangementPanels()
{
    using quellmarks::live::ControlValues;
    // The same knob values as the spider sheet's MIXED chart.
    const ControlValues mixed{2.0f, 8.5f, 7.3f, 0.0f, 10.0f, 4.0f};
    const char* longStructure = "intro verse build drop verse build drop break build drop drop outro";
    return std::make_unique<SpectrogramSheet> (
        "ARRANGEMENT PANEL",
        std::vector<SpectrogramState>{
            {"LOW CONFIDENCE: POSSIBLE STRUCTURE",
             6,
             0,
             67.4,
             240,
             liveSummary ("intro verse drop outro", 4, true),
             true,
             {},
             {}},
            {"NO CONFIDENCE WORD: STRUCTURE, 14 PIXELS SHORTER",
             6,
             0,
             67.4,
             240,
             liveSummary ("intro verse drop outro", 4, false),
             true,
             {},
             {}},
            {"LAST GENERATED, TWO-LINE CONTROLS", 6, 0, 67.4, 240, liveSummary ("intro verse drop outro", 4, true),
             true, "Rock/Pop", controlsText (mixed, 3, true, false)},
            {"LAST GENERATED, ONE LINE, NO CONFIDENCE", 6, 0, 67.4, 240,
             liveSummary ("intro verse drop outro", 4, false), true, "Soul/Funk",
             controlsText (mixed, 0, false, false)},
            {"STRUCTURE SCROLLING", 6, 0, 67.4, 240, liveSummary (longStructure, 9, true), true, "Rock/Pop",
             controlsText (mixed, 2, true, true)},
            {"NO RELIABLE STRUCTURE",
             6,
             0,
             20.0,
             90,
             quellmarks::beta::summariseArrangement (true, {}, 0, true),
             true,
             {},
             {}},
        });
}

/** The settings panel over a window's worth of content, as the cog shows it. */
class SettingsSheet : public Sheet
{
public:
    explicit SettingsSheet (bool firstResetClicked) : Sheet ("TAMBRELO")
    {
        // The panel covers the whole sheet, over a spectrogram and a flow view.
        auto* view = place (new SpectrogramView(), {12, 121, 446, 156});
        view->setSpectrumData (generatedHistory (240));
        auto* flow = place (new FlowStateView(), {672, 289, 216, 166});
        flow->setState (6, 0, "120 BPM - 4/4", "MIDI ready. Hold and drag into your DAW.", 67.4, 300.0, {});
        auto* panel = place (new SettingsPanel(), {0, 0, 900, 500});
        // Clicks the reset button found by ID; with no such child, or one that is not a Button,
        // nothing happens.
        if (firstResetClicked)
            if (auto* reset = dynamic_cast<juce::Button*> (panel->findChildWithID ("resetButton")))
                Pointer (*reset).click();
        setSize (900, 500);
    }
};
/** The plug-in's window over a new processor, set up first by `before` and then worked
    by `work` as a user would. */
ScreenshotSheet editorSheet (const juce::String& name,
                             const std::function<void (QuellmarksVornaskAudioProcessor&)>& before,
                             const std::function<void (juce::Component&)>& work)
{
    // A processor with no host: it is never prepared and has no play head.
    auto processor = std::make_unique<QuellmarksVornaskAudioProcessor>();
    // State goes in before the editor is made, so the editor opens on it.
    if (before)
        before (*processor);
    std::unique_ptr<juce::Component> editor (processor->createEditor());
    if (work)
        work (*editor);
    // The sheet keeps the processor along with its editor.
    return {name, std::move (processor), std::move (editor)};
}

void clickChild (juce::Component& editor, const juce::String& id)
{
    // Does nothing when no child has that ID.
    if (auto* child = editor.findChildWithID (id))
        Pointer (*child).click();
}

void moveKnob (juce::Component& editor, const juce::String& id, double value)
{
    // Synchronous, so the knob's listeners have run before the next step; nothing happens when the
    // ID does not name a slider.
    if (auto* knob = dynamic_cast<juce::Slider*> (editor.findChildWithID (id)))
        knob->setValue (value, juce::sendNotificationSync);
}

/** The plug-in's window over a processor in the host stand-in, driven through a scan by
    `work` as a user and a host would: the window's own buttons, the demo song played into
    the plug-in, the host's stop. The stage can go on playing while it is shown (so that a
    capture does not stop for want of audio), hold the worker's job before its analysis
    (so that generation lasts), and put the mouse over a child once on screen. */
class EditorStage : public juce::Component, private juce::Timer
{
public:
    // holdGeneration starts the stage's hold switched on, keepPlaying adds a playback thread once
    // work is done, and hoverOver names a child to put the desktop pointer over.
    struct Setup
    {
        std::function<void (QuellmarksVornaskAudioProcessor&)> before;
        std::function<void (EditorStage&)> work;
        bool holdGeneration = false;
        bool keepPlaying = false;
        juce::String hoverOver;
    };

    static constexpr double rate = 22050.0;
    // Each block is 512 frames at 22.05 kHz, about 23 ms of audio.
    static constexpr int blockFrames = 512;

    // held is declared before host, so it exists when makeProcessor captures it into the
    // processor's stage callback.
    explicit EditorStage (const Setup& s)
        : setup (s), held (std::make_shared<std::atomic<bool>> (s.holdGeneration)), host (makeProcessor (held)),
          song (makeDemoSong (rate, 120.0))
    {
        // Prepared before the editor exists, as a host would do it.
        host.prepare (rate, blockFrames);
        if (setup.before)
            setup.before (processor());
        editor.reset (processor().createEditor());
        editor->setTopLeftPosition (0, 0);
        addAndMakeVisible (*editor);
        setSize (editor->getWidth(), editor->getHeight());
        // work runs inside the constructor, so the whole scan is staged before the sheet is shown.
        if (setup.work)
            setup.work (*this);
        // The host's audio thread, so that the message thread's pauses do not stop it.
        if (setup.keepPlaying)
            player = std::thread (
                [this]
                {
                    // Loops until the destructor sets stopPlaying; it starts only after work has
                    // returned, so the staging itself plays from the message thread alone.
                    while (!stopPlaying.load())
                    {
                        playBlock();
                        // About real time: a 23 ms block, then a 20 ms sleep.
                        std::this_thread::sleep_for (std::chrono::milliseconds (20));
                    }
                });
        // Checks for the hover target until the stage is on screen.
        startTimer (20);
    }

    ~EditorStage() override
    {
        // Timer and player stop before anything they touch goes away.
        stopTimer();
        // The flag is set before the join so the player's loop can end.
        stopPlaying.store (true);
        if (player.joinable())
            player.join();
        // A held job goes on and is cancelled with the processor.
        held->store (false);
        editor.reset();
    }

    QuellmarksVornaskAudioProcessor& processor()
    {
        // The stage always builds this processor type, so the cast holds.
        return dynamic_cast<QuellmarksVornaskAudioProcessor&> (host.processor());
    }

    void click (const juce::String& id)
    {
        if (auto* child = editor->findChildWithID (id))
            Pointer (*child).click();
    }

    /** The next seconds of the song with the transport playing, the status pump between
        blocks as the message loop would run it. */
    void play (double seconds)
    {
        host.transport().playing = true;
        // Whole blocks only: 12 s gives 12 * 22050 / 512 = 516 blocks.
        for (int n = (int)(seconds * rate / blockFrames); n > 0; --n)
        {
            playBlock();
            // Every fourth block, about every 93 ms of audio, stands in for the processor's
            // timers, which the message loop cannot run during this loop.
            if (n % 4 == 0)
                processor().pollLiveCapture();
        }
    }

    /** The host stops: the next block says so. */
    void stopTransport()
    {
        host.transport().playing = false;
        // A silent block carries the stopped transport to the processor; the quarter-note position
        // stops advancing with playing false.
        juce::AudioBuffer<float> block (2, blockFrames);
        block.clear();
        host.process (block);
    }

    /** Runs the status pump while it works off the spectrum or the worker runs. */
    void pumpWhile (const std::function<bool()>& condition, int limitMs = 120000)
    {
        // The loop ends at the limit even while the condition still holds.
        const auto deadline = juce::Time::getMillisecondCounter() + (juce::uint32)limitMs;
        do
        {
            // Runs once even when the condition is already false, because of the do-while.
            processor().pollLiveCapture();
            std::this_thread::sleep_for (std::chrono::milliseconds (5));
        } while (condition() && juce::Time::getMillisecondCounter() < deadline);
    }

private:
    static std::unique_ptr<juce::AudioProcessor> makeProcessor (std::shared_ptr<std::atomic<bool>> held)
    {
        // The callback gets each generation stage's name; at analysis it waits while held is set,
        // so the job stays in generation for the shot.
        return std::make_unique<QuellmarksVornaskAudioProcessor> (quellmarks::beta::GenerationStages::linked(),
                                                                  [held] (const char* stage)
                                                                  {
                                                                      if (juce::String (stage) == "analysis")
                                                                          while (held->load())
                                                                              std::this_thread::sleep_for (
                                                                                  std::chrono::milliseconds (10));
                                                                  });
    }

    void playBlock()
    {
        juce::AudioBuffer<float> block (2, blockFrames);
        for (int ch = 0; ch < 2; ++ch)
            block.copyFrom (ch, 0, song, ch, position, blockFrames);
        // Wraps so a whole block always fits: with 10000 frames positions wrap at 9488, so after
        // 9216 comes 240.
        position = (position + blockFrames) % (song.getNumSamples() - blockFrames);
        host.process (block);
    }

    void timerCallback() override
    {
        // Moves the desktop pointer once, only after the editor is showing, then clears the ID so
        // it is not moved again.
        if (setup.hoverOver.isNotEmpty() && isShowing())
            if (auto* child = editor->findChildWithID (setup.hoverOver))
            {
                juce::Desktop::setMousePosition (child->localPointToGlobal (child->getLocalBounds().getCentre()));
                setup.hoverOver.clear();
            }
    }

    Setup setup;
    // Shared with the processor's stage callback, which keeps its own reference to the flag.
    std::shared_ptr<std::atomic<bool>> held;
    HostStandIn host;
    juce::AudioBuffer<float> song;
    int position = 0;
    std::atomic<bool> stopPlaying{false};
    std::thread player;
    std::unique_ptr<juce::AudioProcessorEditor> editor;
};

ScreenshotSheet stagedSheet (const juce::String& name, const EditorStage::Setup& setup)
{
    // No separate processor: the stage owns its host and the processor in it.
    return {name, {}, std::make_unique<EditorStage> (setup)};
}

/** A project of an earlier version: no response flags, so each control keeps its earlier
    response until its knob moves. */
void restoreOlderProject (QuellmarksVornaskAudioProcessor& p)
{
    // Only three values are saved, with no response flags.
    juce::XmlElement xml ("QuellmarksVornaskState");
    xml.setAttribute ("controlScale", 10);
    xml.setAttribute ("breakSensitivity", 3.5);
    xml.setAttribute ("dropSensitivity", 8.0);
    juce::MemoryBlock state;
    juce::AudioProcessor::copyXmlToBinary (xml, state);
    p.setStateInformation (state.getData(), (int)state.getSize());
}

std::vector<ScreenshotSheet> scanSheets()
{
    const auto isStatus = [] (EditorStage& stage, int32_t code) { return stage.processor().getStatusCode() == code; };

    std::vector<ScreenshotSheet> sheets;
    // Armed: one click on the scan button, nothing played.
    sheets.push_back (stagedSheet ("editor-armed", {{}, [] (EditorStage& stage) { stage.click ("scanButton"); }}));
    EditorStage::Setup generating;
    generating.holdGeneration = true;
    generating.work = [] (EditorStage& stage)
    {
        stage.click ("scanButton");
        stage.play (12.0);
        stage.click ("scanButton"); // STOP CAPTURE
        // Waits for capture (status 2) to end, up to 5 s; the held analysis then keeps the job in
        // generation.
        stage.pumpWhile ([&] { return stage.processor().getStatusCode() == 2; }, 5000);
    };
    sheets.push_back (stagedSheet ("editor-generating", generating));
    sheets.push_back (stagedSheet (
        "editor-midi-ready",
        {{},
         [isStatus] (EditorStage& stage)
         {
             stage.click ("scanButton");
             // 64 s of the demo song, then the host's stop.
             stage.play (64.0);
             stage.stopTransport();
             // First until the scan has left capture for 5, 6 or 7 (5 s limit), then for as long
             // as it stays at 5 (120 s limit).
             stage.pumpWhile ([&] { return !isStatus (stage, 5) && !isStatus (stage, 6) && !isStatus (stage, 7); },
                              5000);
             stage.pumpWhile ([&] { return isStatus (stage, 5); });
         }}));
    sheets.push_back (stagedSheet ("editor-error", {{},
                                                    [isStatus] (EditorStage& stage)
                                                    {
                                                        stage.click ("scanButton");
                                                        // 0.1 s is 4 blocks; then the stop, and up to 5 s of
                                                        // waiting for status 7.
                                                        stage.play (0.1);
                                                        stage.stopTransport();
                                                        stage.pumpWhile ([&] { return !isStatus (stage, 7); }, 5000);
                                                    }}));
    // Older project state set before the editor exists, with nothing clicked.
    sheets.push_back (stagedSheet ("editor-older-project", {restoreOlderProject, {}}));
    // After every sheet whose work holds up the message thread, which would stop its
    // playback for want of audio.
    EditorStage::Setup capturing;
    capturing.keepPlaying = true;
    capturing.work = [] (EditorStage& stage)
    {
        stage.click ("scanButton");
        // Played before the thread starts, so the shot shows a capture already under way.
        stage.play (9.0);
        // Until the spectrum has caught up with what was recorded, well within the 1800 ms
        // the watchdog allows without audio.
        const auto columns = (int)(stage.processor().getUiSnapshot().captureSeconds * EditorStage::rate) / 2048;
        // Target column count, one per 2048 recorded samples as counted here: 9 s gives 9 * 22050
        // / 2048 = 96 columns, with a 1 s limit.
        stage.pumpWhile ([&] { return stage.processor().getSpectrumSnapshot().columns < columns; }, 1000);
    };
    sheets.push_back (stagedSheet ("editor-capturing", capturing));
    // Last: the pointer stays where it put it.
    EditorStage::Setup hover;
    // Older state too, so the help shown under the pointer is the one for an earlier project's
    // knob.
    hover.before = restoreOlderProject;
    hover.hoverOver = "spaceKnob";
    sheets.push_back (stagedSheet ("editor-hover-help", hover));
    return sheets;
}

std::vector<ScreenshotSheet> editorSheets()
{
    std::vector<ScreenshotSheet> sheets;
    // Fresh defaults, with nothing touched.
    sheets.push_back (editorSheet ("editor-defaults", {}, {}));
    sheets.push_back (
        editorSheet ("editor-knobs-and-preset", {},
                     [] (juce::Component& editor)
                     {
                         // Preset C first, then style and knobs changed, then the save-preset
                         // button clicked.
                         clickChild (editor, "presetButtonC");
                         if (auto* box = dynamic_cast<juce::ComboBox*> (editor.findChildWithID ("styleBox")))
                             box->setSelectedId (102, juce::sendNotificationSync);
                         const std::pair<const char*, double> knobs[] = {{"spaceKnob", 2.0},   {"riseKnob", 8.5},
                                                                         {"impactKnob", 7.3},  {"fillStyleKnob", 0.0},
                                                                         {"timingKnob", 10.0}, {"fillsKnob", 0.0}};
                         for (const auto& [id, value] : knobs)
                             moveKnob (editor, id, value);
                         clickChild (editor, "savePresetButton");
                     }));
    sheets.push_back (
        editorSheet ("editor-style-edm", [] (QuellmarksVornaskAudioProcessor& p) { p.setSelectedStyle ("edm"); }, {}));
    sheets.push_back (editorSheet ("editor-settings-panel", {},
                                   [] (juce::Component& editor) { clickChild (editor, "settingsButton"); }));
    return sheets;
}
} // namespace

std::vector<ScreenshotSheet> makeComponentSheets()
{
    // Component sheets first, then the bare editor sheets, then the staged scans in the order
    // scanSheets gives them.
    std::vector<ScreenshotSheet> sheets;
    sheets.push_back ({"knobs", {}, std::make_unique<KnobSheet>()});
    sheets.push_back ({"style-box-and-type", {}, std::make_unique<StyleSheet>()});
    sheets.push_back ({"spider-chart", {}, std::make_unique<SpiderSheet>()});
    sheets.push_back ({"images", {}, std::make_unique<ImageSheet>()});
    sheets.push_back ({"buttons", {}, std::make_unique<ButtonSheet>()});
    sheets.push_back ({"midi-drag-target", {}, std::make_unique<DragTargetSheet>()});
    // Long enough for the error line to be well into its scroll: it rests 2.5 s first.
    sheets.push_back ({"flow-state", {}, std::make_unique<FlowSheet>(), 4500});
    sheets.push_back ({"spectrogram", {}, spectrogramStates()});
    // Long enough for the long structure to be well into its scroll.
    sheets.push_back ({"arrangement-panel", {}, arrangementPanels(), 4500});
    sheets.push_back ({"settings-panel", {}, std::make_unique<SettingsSheet> (false)});
    // The same panel with its reset button clicked once.
    sheets.push_back ({"settings-panel-confirm-reset", {}, std::make_unique<SettingsSheet> (true)});
    for (auto& sheet : editorSheets())
        sheets.push_back (std::move (sheet));
    for (auto& sheet : scanSheets())
        sheets.push_back (std::move (sheet));
    return sheets;
}

} // namespace tambrelo::host

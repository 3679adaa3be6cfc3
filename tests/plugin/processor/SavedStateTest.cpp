// The saved state: the blob the host keeps with the project.

#include "plugin/processor/PluginProcessor.h"
#include "support/StateBlobs.h"

#include <gtest/gtest.h>

#include <array>
#include <optional>

namespace
{
using Processor = QuellmarksVornaskAudioProcessor;
using ControlValues = std::array<float, 6>;

using state_blobs::blobOfBytes;

juce::MemoryBlock blobOf (const juce::String& xmlText, std::optional<uint32_t> lengthOverride = {},
                          uint32_t magic = 0x21324356)
{
    return blobOfBytes (xmlText.toStdString(), lengthOverride, magic);
}

juce::String stateXml (const juce::String& attributes, const juce::String& root = "QuellmarksVornaskState")
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?><" + root + " " + attributes + "/>";
}

void restore (Processor& p, const juce::MemoryBlock& blob)
{
    p.setStateInformation (blob.getData(), static_cast<int> (blob.getSize()));
}

// A distinctive state to restore first, so that a refused blob visibly changes nothing.
juce::MemoryBlock baselineBlob()
{
    return blobOf (stateXml (
        "controlScale=\"10\" liveControlMappingVersion=\"1\" liveFillUseVersion=\"1\" liveSpaceResponseVersion=\"1\" "
        "liveRiseResponseVersion=\"0\" liveImpactResponseVersion=\"1\" liveTimingControlVersion=\"0\" "
        "liveFillStyleControlVersion=\"1\" selectedStyle=\"soulfunk\" engineMode=\"Stable\" breakSensitivity=\"1\" "
        "buildSensitivity=\"2\" dropSensitivity=\"3\" creativity=\"4\" stability=\"6\" fillFrequency=\"7\" "
        "activeControlPresetSlot=\"1\" preset0HasValue=\"1\" preset0Style=\"rockpop\" preset0BreakSensitivity=\"0.5\" "
        "preset0BuildSensitivity=\"9\" preset0DropSensitivity=\"8\" preset0Creativity=\"7\" preset0Stability=\"6\" "
        "preset0FillFrequency=\"0.25\""));
}

struct Expected
{
    juce::String style;
    int engineMode;
    ControlValues controls;
    int activeSlot;
    int mapping, fillUse, responseMask, controlMask;
    juce::String statusMessage;
    int statusCode = 0;
};

const Expected baseline { "soulfunk", 0, { 1, 2, 3, 4, 6, 7 }, 1, 1, 1, 5, 2, "" };

void expectState (const Processor& p, const Expected& e)
{
    EXPECT_EQ (p.getSelectedStyle(), e.style);
    EXPECT_EQ (p.getEngineMode(), e.engineMode);
    const auto c = p.getDspControls().toArray();
    for (size_t i = 0; i < c.size(); ++i)
        EXPECT_EQ (c[i], e.controls[i]) << "control " << i;
    EXPECT_EQ (p.getActiveControlPresetSlot(), e.activeSlot);
    EXPECT_EQ (p.getLiveControlMappingVersion(), e.mapping);
    EXPECT_EQ (p.getLiveFillUseVersion(), e.fillUse);
    EXPECT_EQ (p.getLiveResponseMask(), e.responseMask);
    EXPECT_EQ (p.getLiveControlMask(), e.controlMask);
    EXPECT_EQ (p.getStatusMessage(), e.statusMessage);
    EXPECT_EQ (p.getStatusCode(), e.statusCode);
}

/** Restores a distinctive state, then the blob, and expects the blob to change nothing. */
void expectRestoreChangesNothing (const juce::MemoryBlock& blob)
{
    Processor p;
    restore (p, baselineBlob());
    p.setStatus (7, "kept");
    restore (p, blob);

    auto expected = baseline;
    expected.statusMessage = "kept";
    expected.statusCode = 7;
    expectState (p, expected);
}

std::vector<std::pair<juce::String, juce::String>> attributesOf (const juce::MemoryBlock& blob)
{
    const auto* bytes = static_cast<const char*> (blob.getData());
    const auto xml = juce::parseXML (juce::String::fromUTF8 (bytes + 8, static_cast<int> (blob.getSize()) - 9));
    std::vector<std::pair<juce::String, juce::String>> result;
    if (xml != nullptr)
        for (int i = 0; i < xml->getNumAttributes(); ++i)
            result.emplace_back (xml->getAttributeName (i), xml->getAttributeValue (i));
    return result;
}
} // namespace

TEST (SavedState, RefusedBlobsChangeNothing)
{
    const auto xml = stateXml ("selectedStyle=\"rockpop\" engineMode=\"Preview\"");
    juce::MemoryBlock eightBytes (blobOf (xml).getData(), 8);

    const std::pair<const char*, juce::MemoryBlock> cases[] {
        { "empty", {} },
        { "exactly eight bytes", eightBytes },
        { "garbage", juce::MemoryBlock ("not a state at all, just bytes", 30) },
        { "another magic", blobOf (xml, {}, 0x12345678) },
        { "length zero", blobOf (xml, 0u) },
        { "negative length", blobOf (xml, 0xffffffffu) },
        { "not XML", blobOf ("<<<< this is not xml") },
        { "another root", blobOf (stateXml ("selectedStyle=\"rockpop\"", "SomebodyElsesState")) },
        // Damaged text once made the framework's parser read past the end of the blob.
        { "invalid UTF-8", blobOfBytes ("<?xml version=\"1.0\" encoding=\"UTF-\xff\xff\xff\xff\xff") },
    };

    for (const auto& [name, blob] : cases)
    {
        SCOPED_TRACE (name);
        expectRestoreChangesNothing (blob);
    }
}

TEST (SavedState, DocumentsOfAnotherShapeChangeNothing)
{
    using namespace state_blobs;
    auto cases = hostileDocuments();

    const auto add = [&cases] (const char* name, const std::string& text) {
        cases.push_back ({ name, blobOfBytes (text) });
    };
    const auto style = std::string ("selectedStyle=\"soulfunk\"");

    add ("a comment before the element", declaration + "<!-- c -->" + stateElement (style));
    add ("a processing instruction inside the element", "<" + root + " " + style + "><?pi?></" + root + ">");
    add ("text inside the element", "<" + root + " " + style + ">text</" + root + ">");
    add ("another end tag", "<" + root + " " + style + "></Other>");
    add ("text after the element", stateElement (style) + "x");
    add ("a processing instruction that only looks like the declaration", "<?xml-model x?>" + stateElement (style));
    add ("attributes without space between", "<" + root + " " + style + "engineMode=\"Stable\"/>");
    add ("a raw '<' in a value", stateElement ("selectedStyle=\"a<b\""));
    add ("an entity of no writer", stateElement ("selectedStyle=\"&nbsp;\""));
    add ("a reference to a surrogate", stateElement ("selectedStyle=\"&#xD800;\""));
    add ("a reference beyond Unicode", stateElement ("selectedStyle=\"&#1114112;\""));
    add ("a reference to zero", stateElement ("selectedStyle=\"&#0;\""));
    add ("129 attributes", stateElement (style + " " + distinctAttributes (128, "1")));
    add ("a value of 257 characters", stateElement ("selectedStyle=\"" + std::string (257, 'a') + "\""));

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        expectRestoreChangesNothing (c.blob);
    }
}

TEST (SavedState, TheFuzzersNestedDocumentChangesNothing)
{
    // A corrupt project chunk that kept the framework's parser busy for minutes.
    const juce::File fixture (TAMBRELO_TEST_DATA_DIR "/state-restore-hang.bin");
    juce::MemoryBlock blob;
    ASSERT_TRUE (fixture.loadFileAsData (blob));
    ASSERT_EQ (blob.getSize(), 1108u);
    expectRestoreChangesNothing (blob);
}

TEST (SavedState, EveryShapeOfOurOwnRestores)
{
    using namespace state_blobs;
    const auto end = "</" + root + ">";

    juce::String costliestStyle;
    const std::pair<std::string, juce::MemoryBlock> cases[] {
        { "no declaration, space around", blobOfBytes ("\n  " + stateElement ("selectedStyle=\"soulfunk\"") + "\r\n") },
        { "single quotes", blobOfBytes (declaration + stateElement ("selectedStyle='soulfunk'")) },
        { "start and end tag", blobOfBytes (declaration + "<" + root + " selectedStyle=\"soulfunk\"" + ">" + end) },
        { "space in the tags", blobOfBytes ("<" + root + "\tselectedStyle = \"soulfunk\" >\n</" + root + " >") },
        { "character references", blobOfBytes (stateElement ("selectedStyle=\"&#83;oul&#x46;unk\"")) },
        { "128 attributes",
          blobOfBytes (stateElement ("selectedStyle=\"soulfunk\" " + distinctAttributes (127, "1"))) },
        { "a value of 256 characters",
          blobOfBytes (stateElement ("selectedStyle=\"soulfunk\" a=\"" + repeated ("&amp;", 256 * 5) + "\"")) },
    };

    for (const auto& [name, blob] : cases)
    {
        SCOPED_TRACE (name);
        Processor p;
        restore (p, blob);
        EXPECT_EQ (p.getSelectedStyle(), "soulfunk");
    }
}

TEST (SavedState, TheCostliestAcceptedDocumentRestoresAndSavesBackInsideTheBounds)
{
    juce::String style;
    const auto costliest = state_blobs::costliestAcceptedDocument (128, 256, style);

    Processor first;
    restore (first, costliest.blob);
    ASSERT_EQ (first.getSelectedStyle(), style.toLowerCase());

    // The writer turns every character of the style into a reference; the save restores.
    juce::MemoryBlock saved;
    first.getStateInformation (saved);
    Processor second;
    restore (second, saved);
    EXPECT_EQ (second.getSelectedStyle(), style.toLowerCase());

    juce::MemoryBlock again;
    second.getStateInformation (again);
    EXPECT_EQ (saved, again);
}

TEST (SavedState, RestoreRules)
{
    const ControlValues fives { 5, 5, 5, 5, 5, 5 };
    const juce::String current = "liveControlMappingVersion=\"1\" liveFillUseVersion=\"1\" liveSpaceResponseVersion=\"1\" "
                                 "liveRiseResponseVersion=\"1\" liveImpactResponseVersion=\"1\" "
                                 "liveTimingControlVersion=\"1\" liveFillStyleControlVersion=\"1\" ";

    struct Case
    {
        const char* name;
        juce::String xml;
        Expected expected;
    };

    const Case cases[] {
        { "old project without versions or scale",
          stateXml ("selectedStyle=\"rockpop\" creativity=\"0.4\" breakSensitivity=\"7\" stability=\"1.0\" "
                    "fillFrequency=\"1.01\""),
          { "rockpop", 1, { 7, 5, 5, 4, 10, 1.01f }, 0, 0, 0, 0, 0, "Earlier SPACE and RISE response kept." } },
        { "scale 10 keeps small values",
          stateXml ("controlScale=\"10\" " + current + "creativity=\"0.4\""),
          { "edm", 1, { 5, 5, 5, 0.4f, 5, 5 }, 0, 1, 1, 7, 3, "" } },
        { "out-of-range and unreadable controls",
          stateXml ("controlScale=\"10\" " + current + "breakSensitivity=\"-3\" buildSensitivity=\"12.5\" "
                    "dropSensitivity=\"abc\" creativity=\"nan\" stability=\"inf\" fillFrequency=\"10\""),
          { "edm", 1, { 0, 10, 0, 5, 10, 10 }, 0, 1, 1, 7, 3, "" } },
        // Only NaN has no side to clamp to.
        { "infinities and values beyond float",
          stateXml ("controlScale=\"10\" " + current + "breakSensitivity=\"-inf\" buildSensitivity=\"+inf\" "
                    "dropSensitivity=\"1e39\" creativity=\"-1e39\" stability=\"-nan\""),
          { "edm", 1, { 0, 10, 10, 0, 5, 5 }, 0, 1, 1, 7, 3, "" } },
        { "infinities on the old scale",
          stateXml (current + "breakSensitivity=\"-inf\" buildSensitivity=\"inf\" dropSensitivity=\"nan\""),
          { "edm", 1, { 0, 10, 5, 5, 5, 5 }, 0, 1, 1, 7, 3, "" } },
        { "versions must be exactly 1",
          stateXml ("controlScale=\"10\" liveControlMappingVersion=\"1\" liveFillUseVersion=\"2\" "
                    "liveSpaceResponseVersion=\"true\" liveRiseResponseVersion=\"1\" liveImpactResponseVersion=\"0\" "
                    "liveTimingControlVersion=\"1\" liveFillStyleControlVersion=\"yes\""),
          { "edm", 1, fives, 0, 1, 0, 2, 1, "" } },
        { "engine mode, style and slot text rules",
          stateXml ("controlScale=\"10\" " + current + "selectedStyle=\"SoulFunk\" engineMode=\"  preview \" "
                    "activeControlPresetSlot=\"7\""),
          { "soulfunk", 1, fives, 2, 1, 1, 7, 3, "" } },
        { "stable engine, empty style, negative slot",
          stateXml ("controlScale=\"10\" " + current + "selectedStyle=\"\" engineMode=\"Stable\" "
                    "activeControlPresetSlot=\"-1\""),
          { "edm", 0, fives, 0, 1, 1, 7, 3, "" } },
        { "lower-case root is accepted",
          stateXml ("controlScale=\"10\" " + current + "selectedStyle=\"rockpop\" engineMode=\"other\"",
                    "quellmarksvornaskstate"),
          { "rockpop", 0, fives, 0, 1, 1, 7, 3, "" } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        Processor p;
        restore (p, blobOf (c.xml));
        expectState (p, c.expected);
    }
}

TEST (SavedState, PresetSlots)
{
    Processor p;
    p.prepareToPlay (48000.0, 512);
    restore (p, baselineBlob());

    // Slot 0 now holds values; restoring a state that names only slot 1 keeps slot 0's
    // current controls (through the same rule) but not its flag or style.
    restore (p, blobOf (stateXml ("preset1HasValue=\"true\" preset1Style=\"RockPop\" preset1BreakSensitivity=\"0.3\" "
                                  "preset1BuildSensitivity=\"3\" preset1DropSensitivity=\"20\" preset1Creativity=\"x\" "
                                  "preset1Stability=\"nan\" preset2Style=\"\"")));

    struct Slot
    {
        bool hasValue;
        juce::String style;
        ControlValues controls;
    };

    const Slot expected[] {
        // Old scale: the kept 0.5 and 0.25 are read as 0..1 values again.
        { false, "edm", { 5, 9, 8, 7, 6, 2.5f } },
        { true, "rockpop", { 3, 3, 10, 0, 5, 5 } },
        { false, "", { 5, 5, 5, 5, 5, 5 } }, // an empty style attribute stays empty
    };

    for (int slot = 0; slot < 3; ++slot)
    {
        SCOPED_TRACE (slot);
        const auto preset = p.getControlPreset (slot);
        EXPECT_EQ (preset.hasValue, expected[slot].hasValue);
        EXPECT_EQ (preset.style, expected[slot].style);
        EXPECT_EQ (preset.controls.toArray(), expected[slot].controls);
    }
}

TEST (SavedState, SaveAfterConstructionWritesEveryAttributeInOrder)
{
    Processor p;
    juce::MemoryBlock blob;
    p.getStateInformation (blob);

    ASSERT_GT (blob.getSize(), 9u);
    const auto* bytes = static_cast<const uint8_t*> (blob.getData());
    EXPECT_EQ (juce::ByteOrder::littleEndianInt (bytes), 0x21324356u);
    EXPECT_EQ (juce::ByteOrder::littleEndianInt (bytes + 4), blob.getSize() - 9);
    EXPECT_EQ (bytes[blob.getSize() - 1], 0);

    const juce::String text (juce::CharPointer_UTF8 (reinterpret_cast<const char*> (bytes + 8)));
    EXPECT_TRUE (text.startsWith ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>"));
    EXPECT_FALSE (text.containsAnyOf ("\r\n"));

    std::vector<std::pair<juce::String, juce::String>> expected {
        { "version", "2.0.1" }, { "controlScale", "10" },
        { "liveControlMappingVersion", "1" }, { "liveFillUseVersion", "1" },
        { "liveSpaceResponseVersion", "1" }, { "liveRiseResponseVersion", "1" },
        { "liveImpactResponseVersion", "1" }, { "liveTimingControlVersion", "1" },
        { "liveFillStyleControlVersion", "1" }, { "selectedStyle", "rockpop" }, { "engineMode", "Preview" },
        { "breakSensitivity", "5.0" }, { "buildSensitivity", "5.0" }, { "dropSensitivity", "5.0" },
        { "creativity", "5.0" }, { "stability", "5.0" }, { "fillFrequency", "5.0" },
        { "activeControlPresetSlot", "0" },
    };

    for (int slot = 0; slot < 3; ++slot)
    {
        const auto prefix = "preset" + juce::String (slot);
        expected.emplace_back (prefix + "HasValue", "0");
        expected.emplace_back (prefix + "Style", "edm");
        for (const auto* field : { "BreakSensitivity", "BuildSensitivity", "DropSensitivity", "Creativity",
                                   "Stability", "FillFrequency" })
            expected.emplace_back (prefix + field, "5.0");
    }

    EXPECT_EQ (attributesOf (blob), expected);
}

TEST (SavedState, SaveRestoreSaveGivesTheSameBytes)
{
    for (const auto& blob : { baselineBlob(), juce::MemoryBlock() })
    {
        Processor first;
        if (blob.getSize() > 0)
            restore (first, blob);

        juce::MemoryBlock saved;
        first.getStateInformation (saved);

        Processor second;
        restore (second, saved);
        juce::MemoryBlock again;
        second.getStateInformation (again);
        EXPECT_EQ (saved, again);
    }
}

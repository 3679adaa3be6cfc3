// The built VST3 bundle, loaded the way a host loads it.

#include <gtest/gtest.h>
#include <juce_audio_processors/juce_audio_processors.h>

#include <pluginterfaces/base/ipluginbase.h>

#include "../support/BusLayoutCases.h"

#include <dlfcn.h>
#include <random>

namespace
{
// TAMBRELO_VST3_BINARY is the path of the shared library inside the bundle, so three parent steps
// climb to the .vst3 directory. The format scans that directory the way a host does. If the bundle
// gained or lost a directory level, SetUp would find no types.
juce::File bundleDirectory()
{
    // <bundle>.vst3/Contents/x86_64-linux/<name>.so
    return juce::File (TAMBRELO_VST3_BINARY).getParentDirectory().getParentDirectory().getParentDirectory();
}

// Each test gets a fresh VST3PluginFormat and the description that SetUp found by scanning the
// bundle. Every instance comes from that one description through load().
class Vst3Bundle : public ::testing::Test
{
protected:
    void SetUp() override
    {
        juce::OwnedArray<juce::PluginDescription> types;
        format.findAllTypesForFile (types, bundleDirectory().getFullPathName());
        // Exactly one type must come back, and it must be asserted before types[0] is read. The
        // message names the scanned path, so a wrong bundle location shows in the failure.
        ASSERT_EQ (types.size(), 1) << bundleDirectory().getFullPathName();
        description = *types[0];
    }

    // This uses EXPECT rather than ASSERT because ASSERT_* cannot return from a function that
    // returns a value. Each caller therefore repeats ASSERT_NE on the result before using it.
    std::unique_ptr<juce::AudioPluginInstance> load (double rate = 48000.0, int block = 512)
    {
        juce::String error;
        auto instance = format.createInstanceFromDescription (description, rate, block, error);
        EXPECT_NE (instance, nullptr) << error;
        return instance;
    }

    juce::VST3PluginFormat format;
    juce::PluginDescription description;
};

// Takes four bytes in memory order, each as two zero-padded hex digits, then upper-cases the
// result. For example, a byte of 10 gives "a", padded to "0a", then "0A". So a 16-byte class ID
// read four words at a time gives 32 characters.
juce::String hexWord (const char* bytes)
{
    juce::String s;
    for (int i = 0; i < 4; ++i)
        s << juce::String::toHexString (static_cast<uint8_t> (bytes[i])).paddedLeft ('0', 2);
    return s.toUpperCase();
}

// Spells the four characters' byte codes as eight hex digits in the same form as a class ID word.
// This lets expected IDs be built from readable codes.
juce::String fourCharHex (const char* code)
{
    return hexWord (code);
}
} // namespace

// Checks only the scanned description; no instance is created for this test.
TEST_F (Vst3Bundle, DescribesItself)
{
    EXPECT_EQ (description.name, "Tambrelo Live");
    EXPECT_EQ (description.manufacturerName, "Quellmarks");
    EXPECT_EQ (description.version, "2.0.1");
    EXPECT_EQ (description.category, "Fx");
    EXPECT_FALSE (description.isInstrument);
    EXPECT_EQ (description.pluginFormatName, "VST3");
}

// The class IDs come from the factory itself, as a host reads them.
TEST_F (Vst3Bundle, FactoryClassIdsAndInfo)
{
    // RTLD_NOW resolves every symbol at load time, so a missing dependency fails here rather than
    // mid-test. RTLD_LOCAL keeps the plug-in's symbols out of the global namespace.
    auto* module = dlopen (TAMBRELO_VST3_BINARY, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE (module, nullptr) << dlerror();

    using ModuleEntry = bool (*) (void*);
    using ModuleExit = bool (*)();
    using GetFactory = Steinberg::IPluginFactory* (*)();

    auto entry = reinterpret_cast<ModuleEntry> (dlsym (module, "ModuleEntry"));
    auto exit = reinterpret_cast<ModuleExit> (dlsym (module, "ModuleExit"));
    ASSERT_NE (entry, nullptr);
    ASSERT_NE (exit, nullptr);
    // ModuleEntry must succeed before the factory is asked for, as a Linux VST3 host does it.
    // ModuleExit at the end balances it.
    ASSERT_TRUE (entry (module));

    auto getFactory = reinterpret_cast<GetFactory> (dlsym (module, "GetPluginFactory"));
    ASSERT_NE (getFactory, nullptr);

    auto* factory = getFactory();
    ASSERT_NE (factory, nullptr);

    Steinberg::PFactoryInfo factoryInfo;
    ASSERT_EQ (factory->getFactoryInfo (&factoryInfo), Steinberg::kResultOk);
    EXPECT_STREQ (factoryInfo.vendor, "Quellmarks");

    // PClassInfo2, with its subcategories and SDK version, is only reachable through
    // IPluginFactory2. The reference that queryInterface adds is released at the end of the test.
    Steinberg::IPluginFactory2* factory2 = nullptr;
    ASSERT_EQ (factory->queryInterface (Steinberg::IPluginFactory2_iid, reinterpret_cast<void**> (&factory2)),
               Steinberg::kResultOk);

    std::map<std::string, juce::String> idsByCategory;

    // Entries are keyed by category, so a second class with the same category would overwrite the
    // first one's ID in the map.
    for (Steinberg::int32 i = 0; i < factory2->countClasses(); ++i)
    {
        Steinberg::PClassInfo2 info;
        ASSERT_EQ (factory2->getClassInfo2 (i, &info), Steinberg::kResultOk);

        const auto* cid = reinterpret_cast<const char*> (info.cid);
        // The 16-byte cid becomes four 8-digit words, read in byte order.
        idsByCategory[info.category] = hexWord (cid) + hexWord (cid + 4) + hexWord (cid + 8) + hexWord (cid + 12);

        EXPECT_STREQ (info.name, "Tambrelo Live");
        EXPECT_STREQ (info.vendor, "Quellmarks");
        EXPECT_STREQ (info.version, "2.0.1");

        if (std::string (info.category) == "Audio Module Class")
        {
            EXPECT_STREQ (info.subCategories, "Fx");
            // JUCE 7.0.5 carries VST3 SDK 3.7.x and reports that version.
            EXPECT_TRUE (juce::String (info.sdkVersion).startsWith ("VST 3.")) << info.sdkVersion;
        }
    }

    // Four 32-bit words, as a host shows them.
    const auto codes = fourCharHex ("Qlmk") + fourCharHex ("Vnsk");
    // A category the factory never listed reads back as an empty string through operator[], so the
    // comparison fails rather than crashing.
    EXPECT_EQ (idsByCategory["Audio Module Class"], "ABCDEF01" "9182FAEB" + codes);
    EXPECT_EQ (idsByCategory["Component Controller Class"], "ABCDEF01" "1234ABCD" + codes);

    // Both interfaces are released and ModuleExit runs before dlclose, because calling into the
    // module after unloading it would reach unmapped code.
    factory2->release();
    factory->release();
    exit();
    dlclose (module);
}

TEST_F (Vst3Bundle, BusesParametersLatencyAndTail)
{
    auto plugin = load();
    ASSERT_NE (plugin, nullptr);

    ASSERT_EQ (plugin->getBusCount (true), 2);
    ASSERT_EQ (plugin->getBusCount (false), 1);
    EXPECT_EQ (plugin->getBus (true, 0)->getName(), "Input");
    EXPECT_EQ (plugin->getBus (true, 1)->getName(), "Sidechain");
    EXPECT_EQ (plugin->getBus (false, 0)->getName(), "Output");
    EXPECT_TRUE (plugin->getBus (true, 0)->isEnabled());
    // The sidechain bus exists but starts disabled, which is why only the main input's layout is
    // checked.
    EXPECT_FALSE (plugin->getBus (true, 1)->isEnabled());
    EXPECT_TRUE (plugin->getBus (false, 0)->isEnabled());
    EXPECT_EQ (plugin->getBus (true, 0)->getCurrentLayout(), juce::AudioChannelSet::stereo());

    const auto& parameters = plugin->getParameters();
    // Asserted so that parameters[0] below is always a valid index.
    ASSERT_EQ (parameters.size(), 1);
    EXPECT_EQ (parameters[0]->getName (64), "Bypass");

    EXPECT_EQ (plugin->getLatencySamples(), 0);
    EXPECT_EQ (plugin->getTailLengthSeconds(), 0.0);
    EXPECT_FALSE (plugin->acceptsMidi());
    EXPECT_FALSE (plugin->producesMidi());
    // A single program is not published as a program list, so no program parameter exists.
    EXPECT_LE (plugin->getNumPrograms(), 1);
}

TEST_F (Vst3Bundle, AcceptsAndRefusesLayouts)
{
    auto plugin = load();
    ASSERT_NE (plugin, nullptr);

    // Cases come from the shared layout table. Only those a VST3 host can express are kept, and
    // each keeps its expected support flag.
    for (const auto& c : tambrelo::test::busLayoutCases())
    {
        // A VST3 host sets speaker arrangements on every bus and activates buses apart,
        // so a missing or disabled main bus is not a layout it can ask for.
        if (! c.withSide || c.in.isDisabled() || c.out.isDisabled())
            continue;

        SCOPED_TRACE (c.name);
        const auto layout = c.toLayout<juce::AudioProcessor::BusesLayout>();
        EXPECT_EQ (plugin->checkBusesLayoutSupported (layout), c.supported);
    }
}

// memcmp compares bits, so the plug-in must pass audio through bit-exact; even a sign flip on zero
// would fail.
TEST_F (Vst3Bundle, OutputEqualsInputOverVariedBlocks)
{
    constexpr double rate = 48000.0;
    constexpr int maxBlock = 2048;
    auto plugin = load (rate, maxBlock);
    ASSERT_NE (plugin, nullptr);

    plugin->prepareToPlay (rate, maxBlock);

    // A fixed seed makes any failing block reproducible.
    std::mt19937 random (7);
    std::uniform_real_distribution<float> sample (-1.0f, 1.0f);
    // The sizes cover a single frame, odd lengths, the maximum and one below it. None exceeds the
    // maxBlock given to prepareToPlay.
    const int sizes[] { 512, 1, 2048, 77, 1024, 300, 2047, 64 };
    // processBlock works in place on one buffer, so it needs as many channels as the larger of the
    // input and output counts.
    const auto channels = juce::jmax (plugin->getTotalNumInputChannels(), plugin->getTotalNumOutputChannels());
    juce::MidiBuffer midi;

    for (int round = 0; round < 4; ++round)
    {
        for (const auto n : sizes)
        {
            juce::AudioBuffer<float> io (channels, n);
            for (int ch = 0; ch < channels; ++ch)
                for (int i = 0; i < n; ++i)
                    io.setSample (ch, i, sample (random));

            juce::AudioBuffer<float> input;
            // The copy is taken before processing because processBlock overwrites io.
            input.makeCopyOf (io);
            plugin->processBlock (io, midi);

            // Only output channels are compared; channels beyond the output count are input-only.
            for (int ch = 0; ch < plugin->getTotalNumOutputChannels(); ++ch)
                ASSERT_EQ (std::memcmp (io.getReadPointer (ch), input.getReadPointer (ch), sizeof (float) * (size_t) n), 0)
                    << "channel " << ch << ", block of " << n;
        }
    }

    plugin->releaseResources();
}

// A default state saved from one instance is restored into a second, then saved again. The two
// blobs must match byte for byte.
TEST_F (Vst3Bundle, StateSurvivesSaveAndRestore)
{
    auto first = load();
    auto second = load();
    ASSERT_NE (first, nullptr);
    ASSERT_NE (second, nullptr);

    juce::MemoryBlock saved;
    first->getStateInformation (saved);
    EXPECT_GT (saved.getSize(), 0u);

    second->setStateInformation (saved.getData(), static_cast<int> (saved.getSize()));

    juce::MemoryBlock again;
    second->getStateInformation (again);
    EXPECT_EQ (saved, again);
}

namespace
{
// Our own state blob (binary XML) inside the hosting layer's VST3PluginState document.
juce::MemoryBlock hostStateWithComponentState (const juce::MemoryBlock& componentState)
{
    // Builds the document that the hosting layer reads: the plug-in's blob as Base64 text in an
    // IComponent child, then converted to binary XML.
    juce::XmlElement state ("VST3PluginState");
    state.createNewChildElement ("IComponent")->addTextElement (componentState.toBase64Encoding());
    juce::MemoryBlock block;
    juce::AudioProcessor::copyXmlToBinary (state, block);
    return block;
}

std::unique_ptr<juce::XmlElement> pluginStateInside (const juce::MemoryBlock& hostState)
{
    // Any failing layer gives null: the outer binary XML, a missing IComponent child, or Base64
    // that does not decode.
    const auto head = juce::AudioProcessor::getXmlFromBinary (hostState.getData(), static_cast<int> (hostState.getSize()));
    if (head == nullptr || head->getChildByName ("IComponent") == nullptr)
        return {};

    juce::MemoryBlock component;
    if (! component.fromBase64Encoding (head->getChildByName ("IComponent")->getAllSubText()))
        return {};

    // The plug-in's blob comes first; the framework may append private data after it.
    return juce::AudioProcessor::getXmlFromBinary (component.getData(), static_cast<int> (component.getSize()));
}
} // namespace

TEST_F (Vst3Bundle, StateMovesControlsStyleAndPresetsBetweenInstances)
{
    juce::XmlElement ours ("QuellmarksVornaskState");
    const std::pair<const char*, const char*> values[] {
        { "controlScale", "10" }, { "liveControlMappingVersion", "1" }, { "liveFillUseVersion", "0" },
        { "liveSpaceResponseVersion", "1" }, { "liveRiseResponseVersion", "0" }, { "liveImpactResponseVersion", "1" },
        { "liveTimingControlVersion", "1" }, { "liveFillStyleControlVersion", "0" },
        { "selectedStyle", "soulfunk" }, { "engineMode", "Stable" },
        { "breakSensitivity", "1.5" }, { "buildSensitivity", "2.5" }, { "dropSensitivity", "9.0" },
        { "creativity", "0.25" }, { "stability", "7.0" }, { "fillFrequency", "10.0" },
        { "activeControlPresetSlot", "2" }, { "preset2HasValue", "1" }, { "preset2Style", "rockpop" },
        { "preset2BreakSensitivity", "3.0" }, { "preset2FillFrequency", "0.5" },
    };
    for (const auto& [name, value] : values)
        ours.setAttribute (name, value);

    juce::MemoryBlock ourBlob;
    juce::AudioProcessor::copyXmlToBinary (ours, ourBlob);

    auto first = load();
    auto second = load();
    ASSERT_NE (first, nullptr);
    ASSERT_NE (second, nullptr);

    // The crafted state enters the first instance, and its own saved state then moves to the
    // second. That exercises restore, save and restore again.
    const auto crafted = hostStateWithComponentState (ourBlob);
    first->setStateInformation (crafted.getData(), static_cast<int> (crafted.getSize()));

    juce::MemoryBlock fromFirst;
    first->getStateInformation (fromFirst);
    second->setStateInformation (fromFirst.getData(), static_cast<int> (fromFirst.getSize()));

    juce::MemoryBlock fromSecond;
    second->getStateInformation (fromSecond);
    const auto restored = pluginStateInside (fromSecond);
    ASSERT_NE (restored, nullptr);

    // controlScale is skipped. Only values whose text is all digits and dots are compared as
    // doubles, so text values such as the style names are checked separately below.
    for (const auto& [name, value] : values)
    {
        if (juce::String (name) == "controlScale")
            continue;
        const juce::String text (value);
        if (text.containsOnly ("0123456789."))
            EXPECT_EQ (restored->getDoubleAttribute (name), text.getDoubleValue()) << name;
    }
    EXPECT_EQ (restored->getStringAttribute ("selectedStyle"), "soulfunk");
    EXPECT_EQ (restored->getStringAttribute ("engineMode"), "Stable");
    EXPECT_EQ (restored->getStringAttribute ("preset2Style"), "rockpop");
    // Preset slot 1 was never set in the crafted state, so it must come back with its defaults:
    // style edm and no value.
    EXPECT_EQ (restored->getStringAttribute ("preset1Style"), "edm");
    EXPECT_EQ (restored->getIntAttribute ("preset1HasValue"), 0);
}

// A host's plug-in window: the bundle's editor in a window of the host's on the X
// display, open for a while with playback going on, then closed and deleted, again and
// again.
TEST_F (Vst3Bundle, EditorOpensAndClosesInAHostWindow)
{
    // Opening a native window needs a display; without one the test stops here.
    ASSERT_NE (juce::Desktop::getInstance().getDisplays().getPrimaryDisplay(), nullptr) << "needs an X display";

    constexpr double rate = 48000.0;
    constexpr int block = 512;
    auto plugin = load (rate, block);
    ASSERT_NE (plugin, nullptr);
    ASSERT_TRUE (plugin->hasEditor());
    plugin->prepareToPlay (rate, block);

    std::mt19937 random (11);
    std::uniform_real_distribution<float> sample (-0.5f, 0.5f);
    const auto channels = juce::jmax (plugin->getTotalNumInputChannels(), plugin->getTotalNumOutputChannels());
    juce::AudioBuffer<float> io (channels, block);
    juce::MidiBuffer midi;

    // Twenty rounds of create, show, play, close and delete, so that any state left behind by one
    // editor reaches the next.
    for (int round = 0; round < 20; ++round)
    {
        SCOPED_TRACE (round);
        auto* editor = plugin->createEditorIfNeeded();
        ASSERT_NE (editor, nullptr);
        {
            // The 0 asks for no title-bar buttons. setContentNonOwned leaves the editor's lifetime
            // to the test, and its true argument sizes the window to the editor.
            juce::DocumentWindow window ("Tambrelo Live", juce::Colours::black, 0);
            window.setUsingNativeTitleBar (true);
            window.setContentNonOwned (editor, true);
            window.setVisible (true);

            // About 80 ms of playback, with the message loop turning between the blocks.
            for (int i = 0; i < 8; ++i)
            {
                for (int ch = 0; ch < channels; ++ch)
                    for (int n = 0; n < block; ++n)
                        io.setSample (ch, n, sample (random));
                plugin->processBlock (io, midi);
                // Running the message loop for 10 ms between blocks lets the editor's timers and
                // repaints run while audio is being processed.
                juce::MessageManager::getInstance()->runDispatchLoopUntil (10);
            }

            EXPECT_TRUE (editor->isShowing());
            EXPECT_EQ (editor->getWidth(), 900);
            EXPECT_EQ (editor->getHeight(), 500);
            // The editor is detached from the window before the window goes out of scope, so the
            // window never touches it after this point.
            window.clearContentComponent();
        }
        // The processor is told first so that it drops its pointer to the editor. Without that,
        // the next createEditorIfNeeded could hand back the deleted editor.
        plugin->editorBeingDeleted (editor);
        delete editor;
        // Drains messages still queued for the deleted editor before the next round opens a new
        // one.
        juce::MessageManager::getInstance()->runDispatchLoopUntil (5);
    }

    plugin->releaseResources();
}

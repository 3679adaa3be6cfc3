// The offline analysis of a capture WAV: its context checks, its fingerprints against an
// independent reference, the private snapshot, reproducibility, and the binding of a
// performance request to exactly one analysis.

#include "analysis/OfflineAnalysis.h"
#include "analysis/AnalysisBinding.h"
#include "analysis/Fingerprints.h"
#include "analysis/LocalAnalysis.h"

#include "CaptureInputs.h"
#include "LocalReference.h"
#include "Refusal.h"
#include "RiffBytes.h"
#include "WavFixture.h"
#include "golden/OfflineGoldens.h"
#include "support/PrivateTempFolder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <functional>
#include <optional>
#include <string>
#include <vector>

using namespace quellmarks::live;
using quellmarks::CancellationPredicate;
using quellmarks::WorkCancelled;
using test::refusalOf;
using test::typedRequest;

namespace
{
// The host capture input with first sample at 1'500'000 and last bar start at 0, as the validated
// timing reads them back. It gets a non-empty beta provenance so that appending to it later
// changes the bound context.
OfflineAnalysisInput hostInput()
{
    auto input = test::hostCaptureInput (1'500'000, 0);
    input.betaCaptureProvenance = {1, 2, 3};
    return input;
}

/** Everything two analyses compute is the same. */
void expectSameAnalysis (const OfflineAnalysisData& got, const OfflineAnalysisData& want)
{
    // Compares each computed output: decoded PCM, result, both byte layouts and every fingerprint.
    // Input, timing and plan are left out.
    EXPECT_EQ (got.pcm, want.pcm);
    EXPECT_EQ (got.analysis, want.analysis);
    EXPECT_EQ (got.analysisBytesV1, want.analysisBytesV1);
    EXPECT_EQ (got.analysisBytesV2, want.analysisBytesV2);
    EXPECT_EQ (got.settingsFingerprint, want.settingsFingerprint);
    EXPECT_EQ (got.contextFingerprint, want.contextFingerprint);
    EXPECT_EQ (got.foundationFingerprintV1, want.foundationFingerprintV1);
    EXPECT_EQ (got.foundationFingerprintV2, want.foundationFingerprintV2);
}

bool endsWith (const CanonicalBytes& bytes, const CanonicalBytes& tail)
{
    // The size check comes first so that bytes.end() minus the tail length never points before the
    // start; an empty tail always matches.
    return bytes.size() >= tail.size() && std::equal (tail.begin(), tail.end(), bytes.end() - (long)tail.size());
}
} // namespace

// Each case applies one change to the host input and expects the message of the first check that
// fails, or "accepted". In the alignment case the missing last-bar position is refused before the
// unknown origin 9 is examined, so pairing is checked before origins.
TEST (OfflineAnalysisContext, ValidationRefusesAtTheFirstFailedCheck)
{
    struct Case
    {
        const char* name;
        std::function<void (OfflineAnalysisInput&)> change;
        std::string refusal; // empty: accepted
    };

    const Case cases[]{
        {"host observation", [] (OfflineAnalysisInput&) {}, ""},
        {"provided values", [] (OfflineAnalysisInput& x) { x.tempoOrigin = x.meterOrigin = x.alignmentOrigin = 1; },
         ""},
        {"tempo with the fallback origin", [] (OfflineAnalysisInput& x) { x.tempoOrigin = 3; },
         "Tempo value/provenance mismatch"},
        {"no tempo with a host origin", [] (OfflineAnalysisInput& x) { x.milliBpm.reset(); },
         "Tempo value/provenance mismatch"},
        {"meter with the unknown origin", [] (OfflineAnalysisInput& x) { x.meterOrigin = 0; },
         "Meter value/provenance mismatch"},
        {"only the first sample, before its origin is looked at",
         [] (OfflineAnalysisInput& x)
         {
             x.lastBarStartPpq.reset();
             x.alignmentOrigin = 9;
         },
         "Known alignment requires both first sample and last bar reference"},
        {"positions with the fallback origin", [] (OfflineAnalysisInput& x) { x.alignmentOrigin = 3; },
         "Alignment value/provenance mismatch"},
        {"no positions with a host origin",
         [] (OfflineAnalysisInput& x)
         {
             x.firstSamplePpq.reset();
             x.lastBarStartPpq.reset();
         },
         "Alignment value/provenance mismatch"},
        {"zero tempo", [] (OfflineAnalysisInput& x) { x.milliBpm = 0; }, "Tempo must be positive or explicit fallback"},
        {"3/4",
         [] (OfflineAnalysisInput& x) {
             x.meter = std::pair<uint8_t, uint8_t>{3, 4};
         },
         "Offline prototype supports straight 4/4; no meter reinterpretation"},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto input = hostInput();
        c.change (input);
        // refusalOf yields "accepted" when the call throws nothing, so an empty refusal stands for
        // that.
        EXPECT_EQ (refusalOf ([&] { validateAnalysisContext (input); }), c.refusal.empty() ? "accepted" : c.refusal);
    }

    // Host timing has tempo 120 from the input and observation policy 3, and both positions pass
    // through unchanged.
    const auto host = validateAnalysisContext (hostInput());
    EXPECT_TRUE (host.hasTempo && host.hasTimeSignature);
    EXPECT_EQ (host.tempo, 120.0);
    EXPECT_EQ (host.observationPolicy, 3);
    EXPECT_EQ (host.firstSamplePpq, 1'500'000);
    EXPECT_EQ (host.lastBarStartPpq, 0);

    auto provided = hostInput();
    provided.alignmentOrigin = originFixture;
    provided.milliBpm = 123'457;
    // The fixture alignment origin turns the observation policy to 4, and the tempo is milliBpm
    // divided by 1000: 123'457 gives 123.457.
    EXPECT_EQ (validateAnalysisContext (provided).observationPolicy, 4);
    EXPECT_EQ (validateAnalysisContext (provided).tempo, 123.457);

    // A default input has no tempo, meter or positions and falls back to 128 BPM in 4/4 with
    // observation policy 0.
    const auto fallback = validateAnalysisContext (OfflineAnalysisInput{});
    EXPECT_FALSE (fallback.hasTempo || fallback.hasTimeSignature || fallback.firstSamplePpq ||
                  fallback.lastBarStartPpq);
    EXPECT_EQ (fallback.tempo, 128.0);
    EXPECT_EQ (fallback.numerator, 4);
    EXPECT_EQ (fallback.denominator, 4);
    EXPECT_EQ (fallback.observationPolicy, 0);

    // Of all 256 codes only 1, 2 and 4 are known provenances; 0 and 3, used above as unknown and
    // fallback origins, are not.
    for (int code = 0; code < 256; ++code)
        EXPECT_EQ (isKnownProvenance (static_cast<uint8_t> (code)), code == 1 || code == 2 || code == 4) << code;
}

// Settings, context and foundation fingerprints and the binding trailer are compared with the
// independent reference values in offlinegoldens, so any change in field order or encoding shows
// here.
TEST (OfflineAnalysisFingerprints, MatchTheReferenceLayouts)
{
    EXPECT_EQ (computeSettingsFingerprint (defaultControlValues, 0, 0), offlinegoldens::settingsNeutral);
    auto nudged = defaultControlValues;
    // Only the space control changes, by a tiny fraction, and the result is compared with its own
    // golden value.
    nudged[spaceControl] = 5.0000005f;
    EXPECT_EQ (computeSettingsFingerprint (nudged, 0, 0), offlinegoldens::settingsNudged);
    EXPECT_EQ (computeSettingsFingerprint ({1, 2, 3, 4, 6, 7}, 1, 5), offlinegoldens::settingsCentredMask5);

    EXPECT_EQ (computeContextFingerprint (OfflineAnalysisInput{}), offlinegoldens::contextFallback);
    auto host = hostInput();
    host.firstSamplePpq = -250'000;
    host.lastBarStartPpq = -4'000'000;
    EXPECT_EQ (computeContextFingerprint (host), offlinegoldens::contextHost);

    // The analysis bytes are 0, 1, …, 255 repeated up to the golden length, so both foundation
    // policies are checked on fixed input.
    CanonicalBytes foundationBytes;
    for (int i = 0; i < offlinegoldens::foundationBytes; ++i)
        foundationBytes.push_back (static_cast<uint8_t> (i % 256));
    EXPECT_EQ (detail::foundationFingerprint (1, offlinegoldens::foundationPcm, foundationBytes,
                                              offlinegoldens::foundationSettings, offlinegoldens::foundationContext),
               offlinegoldens::foundationV1);
    EXPECT_EQ (detail::foundationFingerprint (2, offlinegoldens::foundationPcm, foundationBytes,
                                              offlinegoldens::foundationSettings, offlinegoldens::foundationContext),
               offlinegoldens::foundationV2);

    // The trailer is appended after the existing byte 0xaa rather than written over it, and must
    // equal the golden trailer for this policy and 64-bit value.
    CanonicalBytes bytes{0xaa};
    appendBindingTrailer (bytes, analysisBindingPolicy, 0x0102030405060708ull);
    CanonicalBytes expected{0xaa};
    expected.insert (expected.end(), std::begin (offlinegoldens::trailer), std::end (offlinegoldens::trailer));
    EXPECT_EQ (bytes, expected);
}

// Controls must lie in 0..10 with both ends included, and NaN is refused. Mapping 2 and mask 8 are
// refused, while the accepted case sits at control 10, mapping 1 and mask 7.
TEST (OfflineAnalysisFingerprints, SettingsRefusals)
{
    struct Case
    {
        ControlValues controls;
        uint8_t mapping, mask;
        const char* refusal;
    };

    auto with = [] (float space)
    {
        auto c = defaultControlValues;
        c[fillsControl] = space;
        return c;
    };

    const Case cases[]{
        {with (10.5f), 0, 0, "Control outside 0..10"},
        {with (-0.0001f), 1, 0, "Control outside 0..10"},
        {with (std::nanf ("")), 0, 0, "Control outside 0..10"},
        {defaultControlValues, 2, 0, "Unknown control mapping"},
        {defaultControlValues, 0, 8, "Unknown control response mask"},
        {with (10.0f), 1, 7, "accepted"},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.refusal);
        EXPECT_EQ (refusalOf ([&] { computeSettingsFingerprint (c.controls, c.mapping, c.mask); }), c.refusal);
    }
}

// Default-constructed and moved-from handles refuse every accessor with the same message. The
// handle that received the data answers all of them, even though that data is default-constructed.
TEST (OfflineAnalysisHandle, EmptyHandlesAndViewsAreRefused)
{
    OfflineAnalysis empty;
    auto moved = OfflineAnalysis (std::make_shared<OfflineAnalysisData>());
    const auto taken = std::move (moved);

    const std::function<void (const OfflineAnalysis&)> accessors[]{
        [] (const OfflineAnalysis& a) { a.data(); },
        [] (const OfflineAnalysis& a) { a.pcm(); },
        [] (const OfflineAnalysis& a) { a.settingsFingerprint(); },
        [] (const OfflineAnalysis& a) { a.contextFingerprint(); },
        [] (const OfflineAnalysis& a) { a.foundationFingerprint (0); },
        [] (const OfflineAnalysis& a) { a.evidenceView(); },
        [] (const OfflineAnalysis& a) { a.modelView(); },
    };

    for (const auto& read : accessors)
    {
        EXPECT_EQ (refusalOf ([&] { read (empty); }), "Moved-from offline analysis");
        EXPECT_EQ (refusalOf ([&] { read (moved); }), "Moved-from offline analysis");
        EXPECT_EQ (refusalOf ([&] { read (taken); }), "accepted");
    }

    EXPECT_EQ (refusalOf ([] { evidenceViewAnalysis (EvidenceView{}); }), "Moved-from evidence view");
    EXPECT_EQ (refusalOf ([] { modelViewPlan (ModelView{}); }), "Moved-from model view");
    // Foundation policy 0 is accepted above and 1 elsewhere; policy 2 is refused.
    EXPECT_EQ (refusalOf ([&] { taken.foundationFingerprint (2); }), "Unknown offline analysis policy");
    // Both views of one handle point at the same shared data.
    EXPECT_EQ (taken.evidenceView().get(), taken.modelView().get());
}

namespace
{
/** Six seconds (three bars at 120 BPM) of a 24-bit stereo square wave growing louder bar by
    bar, in a temporary folder of the test's own so that the snapshots can be counted. */
class OfflineAnalysisRun : public PrivateTempFolder
{
protected:
    // At 8 kHz the 48'000 frames are six seconds; at 120 BPM in 4/4 a bar is two seconds, 16'000
    // frames.
    static constexpr double rate = 8000.0;
    static constexpr int64_t frames = 48'000;

    void SetUp() override
    {
        PrivateTempFolder::SetUp();
        // The level passed to square is 2^19 × (1 + bar) on channel 0 and half that on channel 1,
        // so bar 2 reaches 3 × 2^19, within the 24-bit range.
        wav.emplace (
            rate, 2, frames,
            [] (int64_t t, int c) { return test::square (t, (1 << 19) * (1 + int (t / 16'000)) / (c + 1)); }, 24);
        // The source bytes are kept so that it can be shown later that the analysis leaves the
        // file unchanged.
        ASSERT_TRUE (wav->file().loadFileAsData (sourceBytes));
    }

    void TearDown() override
    {
        // The fixture's file lies in root, which is why snapshots() filters it out, so the fixture
        // is dropped before the folder is torn down.
        wav.reset();
        PrivateTempFolder::TearDown();
    }

    /** The private snapshots in the temporary folder: every "temp_*.wav" but the fixture. */
    juce::Array<juce::File> snapshots() const
    {
        // A non-recursive search, because snapshots must sit directly in root; the pattern also
        // matches the fixture's own file.
        auto found = root.findChildFiles (juce::File::findFiles, false, "temp_*.wav");
        found.removeAllInstancesOf (wav->file());
        return found;
    }

    OfflineAnalysis analyse (const CancellationPredicate& cancel = {}) const
    {
        // Every run uses the same host input, so two runs differ only in being separate
        // invocations.
        return analyzeOfflineWav (wav->file(), hostInput(), cancel);
    }

    std::optional<test::WavFixture> wav;
    juce::MemoryBlock sourceBytes;
};
} // namespace

TEST_F (OfflineAnalysisRun, AnalysesAPrivateCopyAndGivesTheSameBytesTwice)
{
    // The cancel predicate is polled inside the decoder and the local analysis, while the
    // snapshot exists.
    std::vector<juce::File> seen;
    const auto first = analyse (
        [&]
        {
            // Only new files are recorded, since the predicate is polled more than once per run.
            for (const auto& f : snapshots())
                if (std::find (seen.begin(), seen.end(), f) == seen.end())
                    seen.push_back (f);
            // Returning false never cancels.
            return false;
        });

    // Exactly one snapshot per analysis, created directly in root and deleted before
    // analyzeOfflineWav returns.
    ASSERT_EQ (seen.size(), 1u);
    EXPECT_EQ (seen[0].getParentDirectory(), root) << "directly in the temporary folder";
    EXPECT_FALSE (seen[0].exists());
    EXPECT_TRUE (snapshots().isEmpty());

    juce::MemoryBlock after;
    ASSERT_TRUE (wav->file().loadFileAsData (after));
    EXPECT_EQ (after, sourceBytes) << "the source is never changed";

    const auto& d = first.data();
    EXPECT_EQ (d.input.betaCaptureProvenance, hostInput().betaCaptureProvenance);
    EXPECT_EQ (d.pcm.sourceBits, 24u);
    EXPECT_EQ (d.pcm.channels, 2);
    EXPECT_EQ (d.pcm.frames, uint64_t (frames));
    // Three bars of two seconds give six seconds and three plan bars.
    EXPECT_EQ (d.analysis.totalBars, 3);
    EXPECT_EQ (d.analysis.durationSeconds, 6.0);
    EXPECT_EQ (d.plan.totalBars, 3);
    EXPECT_EQ (d.timing.observationPolicy, 3);
    EXPECT_EQ (d.settingsFingerprint, offlinegoldens::settingsNeutral);
    EXPECT_EQ (d.contextFingerprint, computeContextFingerprint (hostInput()));

    CanonicalBytes trailer;
    appendBindingTrailer (trailer, analysisBindingPolicy, d.settingsFingerprint);
    // Both byte layouts end with the same binding trailer over the settings fingerprint.
    EXPECT_TRUE (endsWith (d.analysisBytesV1, trailer));
    EXPECT_TRUE (endsWith (d.analysisBytesV2, trailer));
    EXPECT_GT (d.analysisBytesV2.size(), d.analysisBytesV1.size()) << "the typed metadata envelope";
    // V1 without its trailer is a prefix of V2, so V2 only adds bytes after V1's content.
    EXPECT_TRUE (std::equal (d.analysisBytesV1.begin(), d.analysisBytesV1.end() - (long)trailer.size(),
                             d.analysisBytesV2.begin()));
    // Foundation policies 0 and 1 give different fingerprints for one analysis.
    EXPECT_NE (first.foundationFingerprint (0), first.foundationFingerprint (1));

    const auto second = analyse();
    const auto& e = second.data();
    // The second run builds its own data, at another address, with equal contents.
    EXPECT_NE (&d, &e);
    expectSameAnalysis (e, d);
}

// Argument checks come before the file is opened: a bad control or context is reported even for a
// missing file. No refusal leaves a snapshot behind.
TEST_F (OfflineAnalysisRun, RefusesBeforeAndWhileReadingTheSource)
{
    const auto folder = root.getChildFile ("folder");
    ASSERT_TRUE (folder.createDirectory());
    const auto emptyFile = root.getChildFile ("empty.wav");
    ASSERT_TRUE (emptyFile.create());

    auto badControl = hostInput();
    badControl.analysisControls[riseControl] = 10.5f;
    auto badContext = hostInput();
    badContext.tempoOrigin = originFallback;
    auto badMapping = hostInput();
    badMapping.controlMapping = 2;

    struct Case
    {
        const char* name;
        juce::File file;
        OfflineAnalysisInput input;
        const char* refusal;
    };

    // The "not a WAV" case must stay last, as it writes text into emptyFile, which the "empty
    // file" case needs empty.
    const Case cases[]{
        {"missing file", root.getChildFile ("missing.wav"), hostInput(), "Cannot read source WAV"},
        {"empty file", emptyFile, hostInput(), "Cannot read source WAV"},
        {"folder", folder, hostInput(), "Cannot read source WAV"},
        {"no path", juce::File(), hostInput(), "Cannot read source WAV"},
        {"control 10.5, before the file is opened", root.getChildFile ("missing.wav"), badControl,
         "Control outside 0..10"},
        {"context, before the file is opened", root.getChildFile ("missing.wav"), badContext,
         "Tempo value/provenance mismatch"},
        {"mapping 2", wav->file(), badMapping, "Unknown control mapping"},
        {"not a WAV", emptyFile, hostInput(), ""},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // An empty refusal marks the decoder case, whose message is not pinned; only that it is
        // refused.
        if (c.refusal[0] == '\0')
        {
            // A decoder refusal passes through, and the snapshot it read goes with it.
            ASSERT_TRUE (c.file.replaceWithText ("not a capture"));
            EXPECT_NE (refusalOf ([&] { analyzeOfflineWav (c.file, c.input, {}); }), "accepted");
        }
        else
        {
            EXPECT_EQ (refusalOf ([&] { analyzeOfflineWav (c.file, c.input, {}); }), c.refusal);
        }
        EXPECT_TRUE (snapshots().isEmpty());
    }
}

// Cancelling at poll 1 stops at entry, and at 2 and 4 inside the stages. The poll count shows that
// no poll follows the cancelling one, and no snapshot is left.
TEST_F (OfflineAnalysisRun, CancellationAtEntryAndInsideTheStages)
{
    for (const int cancelAtPoll : {1, 2, 4})
    {
        SCOPED_TRACE (cancelAtPoll);
        int polls = 0;
        EXPECT_THROW (analyse ([&] { return ++polls == cancelAtPoll; }), WorkCancelled);
        EXPECT_EQ (polls, cancelAtPoll);
        EXPECT_TRUE (snapshots().isEmpty());
    }
}

// A typed request with identity 1 and sampler 2 binds V2 bytes. Untyped requests, analysis policy
// 0, bind V1 bytes with sampler 1 or 2 and either identity.
TEST_F (OfflineAnalysisRun, BindsARequestToExactlyThisAnalysis)
{
    const auto analysis = analyse();
    const auto& d = analysis.data();

    struct Case
    {
        uint8_t analysisPolicy, identityPolicy;
        uint32_t sampler;
        const CanonicalBytes& bytes;
    };

    for (const auto& c :
         {Case{1, 1, 2, d.analysisBytesV2}, Case{0, 0, 1, d.analysisBytesV1}, Case{0, 1, 2, d.analysisBytesV1}})
    {
        SCOPED_TRACE (testing::Message() << "analysis policy " << int (c.analysisPolicy) << ", sampler " << c.sampler);
        // Style, variant and end are the request's own; none of them is in the analysis bytes.
        auto q = typedRequest();
        q.analysisPolicy = c.analysisPolicy;
        q.identityPolicy = c.identityPolicy;
        q.samplerPolicy = c.sampler;
        q.style = 1;
        q.variant = 7;
        q.requestedEnd = 6'000'000;

        // The request's analysis fingerprint covers the chosen bytes with the decoded data hash,
        // and the sampler policy becomes the configuration version.
        const auto model = bindGenerationRequest (analysis.modelView(), analysis.evidenceView(), q);
        EXPECT_EQ (model.canonicalAnalysisBytes, c.bytes);
        EXPECT_EQ (model.request.analysis, fingerprintBytes (d.pcm.dataHash, 1, c.bytes));
        EXPECT_EQ (model.request.configurationVersion, c.sampler);
        EXPECT_EQ (model.request.identityPolicy, c.identityPolicy);
        EXPECT_EQ (model.request.style, 1);
        EXPECT_EQ (model.request.variant, 7u);
        EXPECT_EQ (model.musicalEnd, 6'000'000);

        // The context bytes end with an input-binding trailer over the analysis's context
        // fingerprint. The request's context is fingerprinted over those bytes with 0 in the place
        // where the analysis uses the data hash.
        CanonicalBytes inputTrailer;
        appendBindingTrailer (inputTrailer, "live-offline-input-binding-v1", d.contextFingerprint);
        EXPECT_TRUE (endsWith (model.canonicalContextBytes, inputTrailer));
        EXPECT_EQ (model.request.context, fingerprintBytes (0, 1, model.canonicalContextBytes));

        ASSERT_GE (model.diagnostics.size(), 2u);
        // end()[-2] is the second-last diagnostic; the last two are fixed texts.
        EXPECT_EQ (model.diagnostics.end()[-2], "beta capture context recorded at first stored audio block; missing "
                                                "host data remains unknown/fallback");
        EXPECT_EQ (model.diagnostics.back(),
                   "model and evidence share one immutable WAV/analysis/settings/context foundation");
    }
}

// Each case changes one thing and expects its refusal. The last case shows that a change to V1
// alone does not stop a typed request, which binds V2.
TEST_F (OfflineAnalysisRun, BindingRefusals)
{
    const auto analysis = analyse();
    const auto other = analyse(); // the same WAV, input and bytes: still another invocation

    // Copies the finished data into a new handle and then alters it, so the two views agree with
    // each other but no longer with what was computed.
    const auto tampered = [&] (const std::function<void (OfflineAnalysisData&)>& change)
    {
        auto copy = std::make_shared<OfflineAnalysisData> (analysis.data());
        change (*copy);
        return OfflineAnalysis (std::move (copy));
    };

    const auto settingsMoved =
        tampered ([] (OfflineAnalysisData& d) { d.input.analysisControls[spaceControl] = 6.0f; });
    const auto contextMoved = tampered ([] (OfflineAnalysisData& d) { d.input.betaCaptureProvenance.push_back (0); });
    const auto bytesMoved = tampered ([] (OfflineAnalysisData& d) { d.analysisBytesV2.back() ^= 1; });
    const auto untypedMoved = tampered ([] (OfflineAnalysisData& d) { d.analysisBytesV1.pop_back(); });
    // Data made anywhere but in the analysis has its samples hashed again.
    const auto samplesMoved = tampered ([] (OfflineAnalysisData& d) { d.pcm.samples[1000] ^= 1; });
    // Only data decoded by the analysis itself counts as holding decoded PCM. The copy does not,
    // so its samples are hashed again and the flipped bit is found.
    ASSERT_TRUE (analysis.holdsDecodedPcm() && analysis.modelView().holdsDecodedPcm());
    ASSERT_FALSE (samplesMoved.holdsDecodedPcm() || samplesMoved.modelView().holdsDecodedPcm());

    struct Case
    {
        const char* name;
        ModelView model;
        EvidenceView evidence;
        std::function<void (PerformanceRequest&)> change;
        const char* refusal;
    };

    const auto keep = [] (PerformanceRequest&) {};
    // Mismatched, empty or half-empty views all give the same invocation refusal. Analysis policy
    // 2 falls under the typed-policy refusal.
    const Case cases[]{
        {"views of two analyses", analysis.modelView(), other.evidenceView(), keep,
         "Model/evidence belong to different analysis invocations"},
        {"empty model view", ModelView{}, analysis.evidenceView(), keep,
         "Model/evidence belong to different analysis invocations"},
        {"empty views", ModelView{}, EvidenceView{}, keep, "Model/evidence belong to different analysis invocations"},
        {"typed with sampler 1", analysis.modelView(), analysis.evidenceView(),
         [] (PerformanceRequest& q) { q.samplerPolicy = 1; },
         "Typed analysis requires explicit separated identity and sampler 2"},
        {"typed with legacy identity", analysis.modelView(), analysis.evidenceView(),
         [] (PerformanceRequest& q) { q.identityPolicy = 0; },
         "Typed analysis requires explicit separated identity and sampler 2"},
        {"analysis policy 2", analysis.modelView(), analysis.evidenceView(),
         [] (PerformanceRequest& q) { q.analysisPolicy = 2; },
         "Typed analysis requires explicit separated identity and sampler 2"},
        {"untyped with sampler 3", analysis.modelView(), analysis.evidenceView(),
         [] (PerformanceRequest& q)
         {
             q.analysisPolicy = 0;
             q.samplerPolicy = 3;
         },
         "Unsupported offline sampler policy"},
        {"settings changed after the analysis", settingsMoved.modelView(), settingsMoved.evidenceView(), keep,
         "Immutable settings/context binding mismatch"},
        {"context changed after the analysis", contextMoved.modelView(), contextMoved.evidenceView(), keep,
         "Immutable settings/context binding mismatch"},
        {"typed bytes changed", bytesMoved.modelView(), bytesMoved.evidenceView(), keep,
         "Immutable analysis binding mismatch"},
        {"samples changed after the analysis", samplesMoved.modelView(), samplesMoved.evidenceView(), keep,
         "decoded audio fingerprint mismatch"},
        {"untyped bytes shortened", untypedMoved.modelView(), untypedMoved.evidenceView(),
         [] (PerformanceRequest& q) { q.analysisPolicy = 0; }, "Immutable analysis binding mismatch"},
        {"negative requested end", analysis.modelView(), analysis.evidenceView(),
         [] (PerformanceRequest& q) { q.requestedEnd = -3125; }, "requested musical end out of range"},
        {"the untouched typed bytes of a changed untyped analysis", untypedMoved.modelView(),
         untypedMoved.evidenceView(), keep, "accepted"},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto q = typedRequest();
        c.change (q);
        EXPECT_EQ (refusalOf ([&] { bindGenerationRequest (c.model, c.evidence, q); }), c.refusal);
    }
}

namespace
{
/** The reference song in the worker's own format (24-bit stereo at 48 kHz, twenty seconds
    at 120 BPM), built byte by byte with the given chunks between the format and the data. */
test::Bytes workerSongBytes (const std::vector<test::Chunk>& metadata)
{
    // The last reference song, the one in the worker's format.
    const auto& song = localgoldens::songs.back().song;
    std::vector<int32_t> samples;
    for (int64_t t = 0; t < song.frames; ++t)
        for (int c = 0; c < song.channels; ++c)
            samples.push_back (test::referenceSample (song, t, c));

    test::Format format;
    format.channels = static_cast<uint16_t> (song.channels);
    format.rate = static_cast<uint32_t> (song.rate);
    format.bits = static_cast<uint16_t> (song.bits);
    std::vector<test::Chunk> chunks{test::fmtChunk (format)};
    chunks.insert (chunks.end(), metadata.begin(), metadata.end());
    chunks.push_back (test::dataChunk (test::pcmBody (samples, song.bits)));
    return test::wavBytes ({chunks});
}
} // namespace

// The golden song's data hash, result, plan sections and track-model boundaries all match the
// reference.
TEST (OfflineAnalysisMeasured, AWholeSongTakesTheMeasuredPathThroughPlanAndTrackModel)
{
    const auto& e = localgoldens::songs.back();
    // The byte-exact golden values hold only for the 48 kHz song.
    ASSERT_EQ (e.song.rate, 48000.0);
    const auto wav = test::referenceWav (e.song);
    const auto analysis = analyzeOfflineWav (wav.file(), hostInput(), {});
    const auto& d = analysis.data();

    EXPECT_EQ (d.pcm.dataHash, e.dataHash);
    EXPECT_EQ (d.pcm.frames, static_cast<uint64_t> (e.song.frames));
    test::expectMatchesReference (d.analysis, e);

    // The plan follows the measured sections bar for bar.
    EXPECT_EQ (d.plan.totalBars, e.totalBars);
    EXPECT_FALSE (d.plan.usedFallbackStructure);
    EXPECT_EQ (d.plan.bars.size(), e.bars.size());
    ASSERT_EQ (d.plan.sections.size(), e.sections.size());
    for (size_t i = 0; i < e.sections.size(); ++i)
    {
        EXPECT_EQ (d.plan.sections[i].type.toStdString(), e.sections[i].type) << i;
        EXPECT_EQ (d.plan.sections[i].start, e.sections[i].start) << i;
        EXPECT_EQ (d.plan.sections[i].end, e.sections[i].end) << i;
    }

    // The track model holds the measured structure: 20 s at 120 BPM are 40 quarter notes,
    // and every section start and end is a boundary, four quarter notes a bar.
    PerformanceRequest q;
    q.samplerPolicy = 2;
    q.identityPolicy = 1;
    q.analysisPolicy = 1;
    const auto model = bindGenerationRequest (analysis.modelView(), analysis.evidenceView(), q);
    EXPECT_FALSE (model.structureFallback);
    EXPECT_EQ (model.request.audio, e.dataHash);
    // 20 s at 120 BPM are 40 quarter notes of 1'000'000 units each, so both durations are
    // 40'000'000.
    EXPECT_EQ (model.request.captureDuration, 40'000'000);
    EXPECT_EQ (model.request.analysisDuration, 40'000'000);
    std::vector<int64_t> boundaries;
    // A shared end and start count once, and bar b lies at b × 4'000'000 before the list is
    // sorted.
    for (const auto& s : e.sections)
        for (const int64_t bar : {s.start, s.end})
            if (std::find (boundaries.begin(), boundaries.end(), bar * 4'000'000) == boundaries.end())
                boundaries.push_back (bar * 4'000'000);
    std::sort (boundaries.begin(), boundaries.end());
    EXPECT_EQ (model.request.boundaries, boundaries);
    ASSERT_TRUE (model.analysisResult.has_value());
    // The model carries the same result and the typed V2 bytes.
    EXPECT_EQ (*model.analysisResult, d.analysis);
    EXPECT_EQ (model.canonicalAnalysisBytes, d.analysisBytesV2);

    // The foundation fingerprints bind the decoded audio, the matching analysis bytes and
    // the settings and context.
    EXPECT_EQ (d.foundationFingerprintV1,
               detail::foundationFingerprint (1, e.dataHash, d.analysisBytesV1, offlinegoldens::settingsNeutral,
                                              d.contextFingerprint));
    EXPECT_EQ (d.foundationFingerprintV2,
               detail::foundationFingerprint (2, e.dataHash, d.analysisBytesV2, offlinegoldens::settingsNeutral,
                                              d.contextFingerprint));
}

TEST (OfflineAnalysisMeasured, HostileMetadataChunksReachNoParser)
{
    // The XML bodies end inside a UTF-8 sequence; JUCE's metadata parsers read past such
    // buffers. Neither the decoder nor the local analysis may hand them on, and the
    // analysis is the one of the same file without them.
    const test::Bytes hostileXml{0x20, 0xbc, 0x20, 'e', 'u', 0xfb, 0xfb, 0xfb};
    // The clean and hostile files differ only in the three metadata chunks between format and
    // data.
    const auto clean = workerSongBytes ({});
    const auto hostile = workerSongBytes ({{"iXML", hostileXml}, {"axml", hostileXml}, {"LIST", {'I', 'N', 'F'}}});

    juce::TemporaryFile cleanFile (".wav"), hostileFile (".wav");
    ASSERT_TRUE (cleanFile.getFile().replaceWithData (clean.data(), clean.size()));
    ASSERT_TRUE (hostileFile.getFile().replaceWithData (hostile.data(), hostile.size()));

    const auto expected = analyzeOfflineWav (cleanFile.getFile(), hostInput(), {});
    const auto got = analyzeOfflineWav (hostileFile.getFile(), hostInput(), {});
    const auto& a = expected.data();
    const auto& b = got.data();

    // The hostile file must still give the golden result and match the clean file in every
    // computed output.
    test::expectMatchesReference (b.analysis, localgoldens::songs.back());
    expectSameAnalysis (b, a);

    // The local analysis on its own, as the one-shot job calls it.
    const auto direct = analyzeLocalAudio (hostileFile.getFile(), a.timing, {});
    // Given the timing the offline analysis validated, the direct call must give the same result.
    EXPECT_EQ (direct, a.analysis);
}

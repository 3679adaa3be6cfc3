// The analysis report: the whole document against a reference written from the report's
// key tables, the keys that policy, control mapping, response mask, host timing and
// provenance put in or leave out, and the refusals and write failures.

#include "performance/reports/AnalysisReport.h"

#include "AnalysisReportFixture.h"
#include "JsonDocuments.h"
#include "analysis/Refusal.h"
#include "analysis/WavFixture.h"
#include "performance/OutputTargets.h"
#include "performance/reports/ReportValues.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace quellmarks::live;
using test::AnalysisFixtureOptions;
using test::keysOf;
using test::refusalOf;

namespace
{
/** The binding the report must make, built here from the report's own description. */
TrackModel boundForReport (const OfflineAnalysis& analysis, uint8_t analysisPolicy)
{
    PerformanceRequest request;
    // Analysis policy 1 pairs with sampler 2 and identity policy 1; any other policy gets sampler
    // 1 and identity 0. The error expected for policy 2 further down names this same pairing.
    request.samplerPolicy = analysisPolicy == 1 ? 2 : 1;
    request.identityPolicy = analysisPolicy == 1 ? 1 : 0;
    request.analysisPolicy = analysisPolicy;
    // The same end of 3125 that the fixture passes to sealedTrackModel for its stored analysis
    // bytes.
    request.requestedEnd = 3125;
    return bindGenerationRequest (analysis.modelView(), analysis.evidenceView(), request);
}

juce::File fileAt (const std::filesystem::path& path)
{
    // u8string keeps non-ASCII path names as UTF-8. In C++20 its units are char8_t, hence the cast
    // to char before building the juce::String.
    const auto text = path.u8string();
    return juce::File (juce::String::fromUTF8 (reinterpret_cast<const char*> (text.c_str()), (int)text.size()));
}

// Returns the message of whatever std::exception the write throws, or "written" when it returns
// normally. The default policy 1 is the one the reference document uses.
std::string writeFailureOf (const OfflineAnalysis& analysis, const std::filesystem::path& path, uint8_t policy = 1)
{
    try
    {
        writeAnalysisJson (analysis, "host-capture", fileAt (path), policy);
    }
    catch (const std::exception& e)
    {
        return e.what();
    }
    return "written";
}

// keysOf lists members in the order they were added, and the tests compare whole vectors, so this
// order is part of what is checked. With policy 0, mapping 0 and mask 0 there are 5 + 22 + 4 = 31
// keys; with all three at 1 there are 35.
std::vector<std::string> expectedRootKeys (uint8_t policy, uint8_t mapping, uint8_t mask)
{
    std::vector<std::string> keys{"schema", "sourceMaterial", "bindingVersion", "analysisVersion",
                                  "analysisInvocations"};
    if (policy == 1)
        keys.push_back ("analysisMetadata");
    for (const auto* k : {"foundation",
                          "audioFingerprint",
                          "analysisFingerprint",
                          "settingsFingerprint",
                          "inputContextFingerprint",
                          "sampleRate",
                          "channels",
                          "sourceBits",
                          "frames",
                          "canonicalSampleFormat",
                          "analyzedChannels",
                          "durationSeconds",
                          "totalBars",
                          "usedFallbackStructure",
                          "lowConfidence",
                          "summary",
                          "warning",
                          "confidence",
                          "confidenceCalibrated",
                          "canonicalAnalysisHex",
                          "inputContext",
                          "analysisControls"})
        keys.push_back (k);
    // The response mask key is written only when the mask is not zero, and it comes before the
    // mapping keys.
    if (mask != 0)
        keys.push_back ("analysisResponseMask");
    if (mapping != 0)
    {
        keys.push_back ("controlMapping");
        keys.push_back ("effectiveAnalysisControls");
    }
    // These arrays always close the document, after every optional key.
    for (const auto* k : {"segments", "sections", "audioMetrics", "bars"})
        keys.push_back (k);
    return keys;
}
} // namespace

TEST (AnalysisReport, MatchesTheReferenceDocument)
{
    test::ScratchFolder scratch;
    const auto path = scratch.path ("take.analysis.json");
    test::putFile (path, std::string (20000, 'x')); // longer than the report: truncated, not overwritten in part

    const auto analysis = test::reportAnalysis();
    writeAnalysisJson (analysis, "host-capture", fileAt (path), 1);

    const auto text = test::contentOf (path);
    ASSERT_FALSE (text.empty());
    // The text must end in a line feed.
    EXPECT_EQ (text.back(), '\n');
    EXPECT_NE (text.substr (text.size() - 3), "\n\n"); // one line feed, after the framework's own layout
    // The last "}\n" sits at size − 2, so the closing brace is followed only by that single line
    // feed.
    EXPECT_EQ (text.rfind ("}\n"), text.size() - 2);

    const auto bound = boundForReport (analysis, 1);
    // The golden file holds placeholders for the two values that depend on the binding. They are
    // filled from the binding made here, the fingerprint as a quoted decimal string.
    const auto golden = test::goldenDocument (
        "analysis_report.json", {{"canonicalAnalysisHex", test::quotedJson (toLowerHex (bound.canonicalAnalysisBytes))},
                                 {"analysisFingerprint", test::quotedJson (std::to_string (bound.request.analysis))}});

    const auto written = juce::JSON::parse (juce::String::fromUTF8 (text.data(), (int)text.size()));
    // An empty difference means the key order, the form of each value and the values all agree,
    // with reals compared as the framework writes them.
    EXPECT_EQ (test::jsonDifference (golden, written), "");

    // Fingerprints at and above 2^63 keep all their digits.
    EXPECT_EQ (written["foundation"].toString(), "18364758544493064720");
}

TEST (AnalysisReport, KeysFollowPolicyMappingMaskTimingAndProvenance)
{
    // 2 × 2 × 2 × 2 × 2 = 32 combinations, each traced by the message below.
    for (const uint8_t policy : {0, 1})
        for (const uint8_t mapping : {0, 1})
            for (const uint8_t mask : {0, 1})
                for (const bool host : {true, false})
                    for (const bool provenance : {true, false})
                    {
                        SCOPED_TRACE (::testing::Message()
                                      << "policy " << (int)policy << ", mapping " << (int)mapping << ", mask "
                                      << (int)mask << ", host " << host << ", provenance " << provenance);
                        AnalysisFixtureOptions o;
                        o.controlMapping = mapping;
                        o.responseMask = mask;
                        o.hostTiming = host;
                        // Clearing the provenance leaves an empty byte vector, which drops its hex
                        // key from the input context.
                        if (!provenance)
                            o.provenance.clear();

                        const auto doc = test::reparsed (buildAnalysisJson (test::reportAnalysis (o), "x", policy));
                        EXPECT_EQ (keysOf (doc), expectedRootKeys (policy, mapping, mask));
                        EXPECT_EQ (doc["schema"].toString(),
                                   policy == 1 ? "live-offline-analysis-v2" : "live-offline-analysis-v1");
                        EXPECT_EQ ((int)doc["bindingVersion"], policy == 1 ? 2 : 1);
                        // Policy 1 reports the V2 foundation and policy 0 the V1 one, which is
                        // 2^63 = 9223372036854775808.
                        EXPECT_EQ (doc["foundation"].toString(),
                                   policy == 1 ? "18364758544493064720" : "9223372036854775808");
                        EXPECT_EQ (doc["sourceMaterial"].toString(), "x");

                        std::vector<std::string> contextKeys{"tempoOrigin",   "meterOrigin",       "alignmentOrigin",
                                                             "milliBpm",      "effectiveMilliBpm", "meter",
                                                             "firstSamplePpq"};
                        // The provenance hex key sits between firstSamplePpq and lastBarStartPpq,
                        // not at the end.
                        if (provenance)
                            contextKeys.push_back ("betaCaptureProvenanceHex");
                        contextKeys.push_back ("lastBarStartPpq");
                        contextKeys.push_back ("hostMeasurement");

                        const auto context = doc["inputContext"];
                        EXPECT_EQ (keysOf (context), contextKeys);
                        EXPECT_EQ (context["tempoOrigin"].toString(),
                                   host ? "host-block-first-stored-sample" : "fallback");
                        EXPECT_EQ (context["alignmentOrigin"].toString(),
                                   host ? "host-block-first-stored-sample" : "unknown");
                        // Without host timing the fixture leaves tempo, metre and positions unset.
                        // They come out as null, and the effective tempo falls back to 128000.
                        EXPECT_EQ (test::formOf (context["milliBpm"]), host ? "integer" : "null");
                        EXPECT_EQ ((juce::int64)context["effectiveMilliBpm"], host ? 120000 : 128000);
                        EXPECT_EQ (test::formOf (context["meter"]), host ? "text" : "null");
                        EXPECT_EQ (test::formOf (context["firstSamplePpq"]), host ? "integer" : "null");
                        EXPECT_EQ (test::formOf (context["lastBarStartPpq"]), host ? "integer" : "null");
                        EXPECT_EQ ((bool)context["hostMeasurement"], host);
                        if (provenance)
                        {
                            // The fixture's bytes {0xA0, 0x0F, 0x00} written as lowercase hex.
                            EXPECT_EQ (context["betaCaptureProvenanceHex"].toString(), "a00f00");
                        }
                        if (mask != 0)
                        {
                            EXPECT_EQ ((int)doc["analysisResponseMask"], mask);
                        }
                        if (mapping != 0)
                        {
                            // The centred mapping doubles SPACE and RISE; the newer SPACE response
                            // turns a low SPACE into the top of the scale.
                            const auto& effective = *doc["effectiveAnalysisControls"].getArray();
                            ASSERT_EQ (effective.size(), 6);
                            // With a mask, the low first control of 0.85 goes to 10.0. Without one
                            // it is 2 × 0.85 = 1.7, compared after a trip through JSON, since the
                            // framework's written form may not give back the same double.
                            EXPECT_EQ ((double)effective[0], mask != 0 ? 10.0 : test::asWritten (2.0f * 0.85f));
                            // The second control, 2.5, doubles to 5.0, while the fourth, 7.5, is
                            // left as it was.
                            EXPECT_EQ ((double)effective[1], 5.0);
                            EXPECT_EQ ((double)effective[3], 7.5);
                        }
                    }
}

TEST (AnalysisReport, AnalysedChannelsStopAtTwo)
{
    for (const uint16_t channels : {1, 2, 6})
    {
        SCOPED_TRACE (channels);
        AnalysisFixtureOptions o;
        o.channels = channels;
        const auto doc = test::reparsed (buildAnalysisJson (test::reportAnalysis (o), "host-capture", 1));
        EXPECT_EQ ((int)doc["channels"], channels);
        // 1 → 1, 2 → 2 and 6 → 2, while the channel count itself is reported as given.
        EXPECT_EQ ((int)doc["analyzedChannels"], channels < 2 ? channels : 2);
    }
}

TEST (AnalysisReport, RefusalsLeaveAnExistingReportAlone)
{
    test::ScratchFolder scratch;
    const auto path = scratch.path ("take.analysis.json");

    auto tampered = test::reportAnalysisData();
    // Flipping the lowest bit of the last V2 byte makes the stored bytes differ from the binding
    // that policy 1 recomputes.
    tampered.analysisBytesV2.back() ^= 1;

    struct Case
    {
        const char* name;
        OfflineAnalysis analysis;
        uint8_t policy;
        std::string refusal;
    };
    // A default-constructed OfflineAnalysis has no data behind it.
    const Case cases[]{
        {"an empty handle", OfflineAnalysis(), 1, "Moved-from offline analysis"},
        {"an analysis policy above 1", test::reportAnalysis(), 2,
         "Typed analysis requires explicit separated identity and sampler 2"},
        {"bytes that are not the analysis's", OfflineAnalysis (std::make_shared<const OfflineAnalysisData> (tampered)),
         1, "Immutable analysis binding mismatch"},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // The witness is planted again for each case, so any write by a refused call would show
        // up.
        test::putFile (path, test::witnessContent);
        // The builder and the file writer must refuse with the same message, and the refusal must
        // come before the file is touched.
        EXPECT_EQ (refusalOf ([&] { buildAnalysisJson (c.analysis, "host-capture", c.policy); }), c.refusal);
        EXPECT_EQ (writeFailureOf (c.analysis, path, c.policy), c.refusal);
        EXPECT_EQ (test::contentOf (path), test::witnessContent);
    }
}

TEST (AnalysisReport, UnwritableFilesAreAnError)
{
    test::ScratchFolder scratch;
    const auto analysis = test::reportAnalysis();

    for (const auto& target : test::unopenableTargets (scratch))
    {
        SCOPED_TRACE (target.name);
        EXPECT_EQ (writeFailureOf (analysis, target.path), "Cannot write analysis report");
        // Each target carries its own witness file, which must come through unchanged.
        EXPECT_EQ (test::contentOf (target.witness), test::witnessContent);
    }

    // The full-disk device is checked only where the system provides it.
    if (std::filesystem::exists (test::fullDisk))
    {
        EXPECT_EQ (writeFailureOf (analysis, test::fullDisk), "Cannot write analysis report");
    }
}

TEST (AnalysisReport, OfAnAnalysedCapture)
{
    // Six seconds of a 24-bit stereo square wave at 8 kHz that grows louder bar by bar,
    // analysed as the worker does: every bar of the plan has its origin and audio flag.
    const test::WavFixture wav (
        8000.0, 2, 48'000,
        [] (int64_t t, int c) { return test::square (t, (1 << 19) * (1 + int (t / 16'000)) / (c + 1)); }, 24);
    // reportInput with default options gives host timing, mapping 1 and mask 1, so with policy 1
    // every optional root key is expected.
    const auto analysis = analyzeOfflineWav (wav.file(), test::reportInput ({}), {});

    test::ScratchFolder scratch;
    const auto path = scratch.path ("take.analysis.json");
    writeAnalysisJson (analysis, "host-capture", fileAt (path), 1);

    const auto text = test::contentOf (path);
    ASSERT_FALSE (text.empty());
    EXPECT_EQ (text.back(), '\n');
    const auto doc = juce::JSON::parse (juce::String::fromUTF8 (text.data(), (int)text.size()));
    EXPECT_EQ (keysOf (doc), expectedRootKeys (1, 1, 1));

    const auto bound = boundForReport (analysis, 1);
    EXPECT_EQ (doc["analysisFingerprint"].toString().toStdString(), std::to_string (bound.request.analysis));
    EXPECT_EQ (doc["canonicalAnalysisHex"].toString().toStdString(), toLowerHex (bound.canonicalAnalysisBytes));
    EXPECT_EQ ((int)doc["sampleRate"], 8000);
    EXPECT_EQ ((int)doc["sourceBits"], 24);
    // The frame count is written as a decimal string, not as a JSON number.
    EXPECT_EQ (doc["frames"].toString(), "48000");

    const auto& d = analysis.data();
    const auto& bars = *doc["bars"].getArray();
    // One report entry per plan bar.
    ASSERT_EQ (bars.size(), (int)d.plan.bars.size());
    for (int j = 0; j < bars.size(); ++j)
    {
        SCOPED_TRACE (j);
        EXPECT_EQ ((int)bars[j]["origin"], bound.barOrigins[(size_t)j]);
        // Where the binding has no audio flag for a bar, the report writes null rather than a
        // boolean.
        EXPECT_EQ (test::formOf (bars[j]["hasAudio"]), bound.barHasAudio[(size_t)j].has_value() ? "boolean" : "null");
    }
    EXPECT_EQ (doc["segments"].getArray()->size(), (int)d.analysis.segments.size());
    // One audio metric entry per bar feature of the analysis.
    EXPECT_EQ (doc["audioMetrics"].getArray()->size(), (int)d.analysis.barFeatures.size());
}

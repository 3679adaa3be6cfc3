// The typed analysis metadata: its bytes and the admitted ranges.

#include "analysis/AnalysisMetadata.h"
#include "analysis/Fingerprints.h"

#include "Refusal.h"
#include "TrackModelFixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>

using namespace quellmarks::live;
using quellmarks::live::test::bytesOf;
using quellmarks::live::test::refusalOf;

// The default metadata must encode to exactly these bytes, and its fingerprint must be what
// fingerprintBytes gives over the same bytes, so any change to the encoding shows in both checks.
TEST (AnalysisMetadata, DefaultsEncodeAsUnknownWithFallbackMetre)
{
    const auto expected = bytesOf ({
        "19 00 00 00 00 00 00 00", "'live-analysis-metadata-v1'",
        "01 00 00 00 00 00 00 00",                                                   // 1
        "00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00",   // scope, calibrated, local
        "00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00",                           // clusters, low confidence
        "02 00 00 00 00 00 00 00",                                                   // meter fallback
        "00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00",   // version, quiet, peak
        "00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00",   // range, read, fallback
        "00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00",   // no measurements
    });

    EXPECT_EQ (encodeAnalysisMetadata ({}), expected);
    EXPECT_EQ (analysisMetadataFingerprint ({}), fingerprintBytes (0, 1, expected));
}

TEST (AnalysisMetadata, RefusesValuesOutsideTheirRanges)
{
    const auto inf = std::numeric_limits<float>::infinity();
    const auto nan = std::numeric_limits<float>::quiet_NaN();

    struct Case
    {
        const char* refusal;
        std::function<void (AnalysisMetadata&)> change;
    };

    const char* const relation = "unsupported confidence/relation metadata";
    const char* const quality = "unsupported quality metadata";
    const char* const negative = "negative quality measurement";

    // Each case turns one field of an accepted base to a refused value and names the refusal. NaN
    // and negative infinity are refused as negative, so only positive infinity reaches the
    // non-finite check.
    const Case cases[] = {
        { relation, [] (AnalysisMetadata& m) { m.confidenceScope = 2; } },
        { relation, [] (AnalysisMetadata& m) { m.calibrated = 1; } },
        { relation, [] (AnalysisMetadata& m) { m.localBoundaryConfidence = 1; } },
        { relation, [] (AnalysisMetadata& m) { m.clusterSemantics = 3; } },
        { relation, [] (AnalysisMetadata& m) { m.meterSource = 3; } },
        { quality, [] (AnalysisMetadata& m) { m.version = 2; } },
        { quality, [] (AnalysisMetadata& m) { m.readIncomplete = 3; } },
        { quality, [] (AnalysisMetadata& m) { m.fallbackReason = 7; } },
        { negative, [] (AnalysisMetadata& m) { m.medianRms = -0.001f; } },
        { negative, [=] (AnalysisMetadata& m) { m.robustRange = nan; } },
        { negative, [=] (AnalysisMetadata& m) { m.peakMono = -inf; } },
        { "non-finite analysis feature", [=] (AnalysisMetadata& m) { m.peakMono = inf; } },
        // The range checks come first, and a negative measurement before an infinite one.
        { relation,
          [] (AnalysisMetadata& m)
          {
              // Version 9 alone would draw the quality refusal; with calibrated also set, the
              // relation refusal is expected instead.
              m.version = 9;
              m.calibrated = 1;
          } },
        { negative,
          [=] (AnalysisMetadata& m)
          {
              // Infinity alone would be refused as non-finite; with a negative range beside it,
              // the negative refusal is expected.
              m.peakMono = inf;
              m.robustRange = -1.0f;
          } },
    };

    for (const auto& c : cases)
    {
        // The base moves several fields off their defaults. Because the cases expect relation,
        // quality, negative and non-finite refusals, the base itself must get past each of those
        // checks.
        AnalysisMetadata m;
        m.confidenceScope = 1;
        m.clusterSemantics = 2;
        m.version = 1;
        m.quiet = 2;
        m.fallbackReason = 6;
        m.peakMono = 0.0f;
        c.change (m);
        // Compares the refusal text, so the wording of each message is part of what is checked.
        EXPECT_EQ (refusalOf ([&] { encodeAnalysisMetadata (m); }), c.refusal);
    }
}

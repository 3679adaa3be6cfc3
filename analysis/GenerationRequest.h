#pragma once

#include <array>
#include <cstdint>
#include <vector>

namespace quellmarks::live
{

/** The head record that says exactly what a performance is generated from. It heads the
    track model and every later performance record and is copied from stage to stage.

    Members in the order the identity key hashes them; variant, keyPolicy and the last
    three enter the keys their own way (see computeRequestKeys). The record refuses
    nothing itself: computeRequestKeys decides which combinations can be keyed.
    Times are micro-quarter-notes, tempo milli-BPM, controls 0..1000 with 500 neutral. */
struct GenerationRequest
{
    uint64_t audio = 0;    // fingerprintPcm of the decoded capture
    uint64_t analysis = 0; // fingerprintBytes over the canonical track-model bytes
    uint32_t analysisVersion = 1;
    std::vector<int64_t> boundaries; // ascending, unique, each at most analysisDuration
    int64_t captureDuration = 4'000'000;
    int64_t analysisDuration = 4'000'000;
    int64_t startPpq = 0; // host position of the first stored sample, when known
    uint8_t known = 0;
    uint8_t positionSource = 2; // 0 host observation, 1 provided, 2 unknown
    uint8_t tempoSource = 2;    // 0 host observation, 1 provided, 2 fallback 128 BPM
    uint16_t confidence = 0;    // permille; 0 while the position is unknown
    uint8_t style = 0;          // 0 "rockpop", 1 "soulfunk"
    uint8_t feel = 0;           // 0 straight, the only feel in use
    std::array<uint16_t, 6> controls { 500, 500, 500, 500, 500, 500 }; // DspControls order
    uint64_t baseSeed = 0;                                             // deriveSeed (audio, seedPolicy)
    uint64_t variant = 0;                                              // 0 for a new capture, +1 per regeneration
    uint32_t seedPolicy = 1;
    uint32_t engineVersion = 1;
    uint32_t configurationVersion = 1; // the sampler policy of seededChoice
    uint32_t profileVersion = 0;
    uint32_t bpm = 120'000;
    uint8_t numerator = 4;
    uint8_t denominator = 4;
    uint32_t keyPolicy = 1;                   // selects "live-identity-vK" and which fingerprints below enter
    uint64_t context = 0;                     // adapter-context fingerprint, admitted from key policy 2
    uint64_t performancePolicy = 0;           // admitted from key policy 3
    uint64_t transitionPolicy = 0;            // required by key policy 4
    uint64_t expressionPolicy = 0;            // required by key policy 5
    uint8_t identityPolicy = 0;               // 0 legacy, 1 separated (motif and owner keys, sampler 2)
    uint8_t analysisPolicy = 0;               // 0 legacy, 1 typed analysis metadata v1
    uint64_t analysisMetadataFingerprint = 0; // 0 under the legacy analysis policy

    friend bool operator== (const GenerationRequest&, const GenerationRequest&) = default;
};

} // namespace quellmarks::live

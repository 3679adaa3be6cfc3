/*
 * Serializes the expression tables and switches into canonical bytes under the policy identifier,
 * in a fixed order, and fingerprints them. Options that express nothing yield empty bytes and key
 * 0. The controls block is appended only when a control is off neutral.
 */
#include "ExpressionPolicy.h"

#include "analysis/Fingerprints.h"

namespace quellmarks::live
{

namespace
{
template <typename Table> void appendSignedWords (CanonicalBytes& bytes, const Table& values)
{
    for (const auto value : values)
        appendU64Le (bytes, signedWord (value));
}

bool controlsOffNeutral (const ExpressionOptions& options)
{
    // A timing control counts only while timing is on; the fill style control counts whatever the
    // timing switch is.
    return (options.timing != 0 && options.timingControl != 500) || options.fillStyleControl != 500;
}
} // namespace

CanonicalBytes expressionPolicyBytes (const ExpressionOptions& options)
{
    if (!options.expressesAnything())
        return {};

    using namespace expressionPolicy;

    auto bytes = beginCanonicalBytes ("live-expression-policy-v1");
    appendWords (bytes, {1, 1, 1});
    appendWords (bytes, {options.dynamics != 0 ? 1u : 0u, options.timing != 0 ? 1u : 0u});
    appendWords (bytes, {pulseAmplitudeUs, timingBoundUs});
    appendSignedWords (bytes, pulseWave);
    appendSignedWords (bytes, barDynamics);

    // Dynamics steps, instrument leans and contract rates: fingerprint inputs in their
    // fixed order.
    appendSignedWords (bytes, std::array<int64_t, 13>{2, -2, -3, -4, 8, 2, snareLeanUs, supportSnareLeanUs,
                                                      supportHatLeanUs, tomLeanUs, 12, 24, 2});
    appendSignedWords (bytes, divisorTable);

    if (controlsOffNeutral (options))
    {
        appendLengthPrefixedString (bytes, "live-expression-controls-v1");
        // With timing off, the timing slot holds 500, so an off-neutral fill style alone decides
        // the block's content.
        appendWords (bytes, {options.timing != 0 ? options.timingControl : 500u, options.fillStyleControl});
    }

    return bytes;
}

uint64_t encodeExpressionPolicy (const ExpressionOptions& options)
{
    if (!options.expressesAnything())
        return 0;

    return fingerprintBytes (0, 1, expressionPolicyBytes (options));
}

} // namespace quellmarks::live

// The expression policy bytes and fingerprint against the reference written from the policy
// layout (golden/make_expression_goldens.py).

#include "performance/expression/ExpressionPolicy.h"
#include "performance/expression/golden/ExpressionGoldens.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

using namespace quellmarks::live;

namespace
{
// Writes each byte as two lowercase hex digits, in order, so the whole policy compares as one
// string against the reference's hex text.
std::string hexOf (const CanonicalBytes& bytes)
{
    std::string text;

    for (const auto b : bytes)
    {
        char pair[3];
        // Three chars hold the two digits and the terminating null that snprintf writes.
        std::snprintf (pair, sizeof pair, "%02x", b);
        text += pair;
    }

    return text;
}
} // namespace

TEST (ExpressionPolicy, BytesAndFingerprintMatchTheReference)
{
    for (const auto& c : expressiongoldens::policyCases)
    {
        SCOPED_TRACE (c.name);
        const ExpressionOptions options{c.dynamics, c.timing, c.timingControl, c.fillStyleControl};

        EXPECT_EQ (hexOf (expressionPolicyBytes (options)), c.bytesHex);
        EXPECT_EQ (encodeExpressionPolicy (options), c.fingerprint);
        // A zero fingerprint must mean the options express nothing, and any nonzero one that they
        // express something.
        EXPECT_EQ (options.expressesAnything(), c.fingerprint != 0);
    }
}

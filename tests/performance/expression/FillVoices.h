#pragma once

// The fill notes of ExpressionFixture.h's transitions and what they are played on, for the
// tests of FILL STYLE and of the stage that runs it.

#include "ExpressionFixture.h"
#include "performance/expression/golden/ExpressionGoldens.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <span>
#include <vector>

namespace quellmarks::live::test
{

/** The fill notes of the fixture's transitions, in onset order. */
inline std::vector<uint64_t> fillNoteIds (uint64_t transitionId)
{
    const int notes = transitionId == beatFillId ? 2 : 4;
    std::vector<uint64_t> ids;

    for (int k = 0; k < notes; ++k)
        ids.push_back (fillNoteEventId (transitionId, k * 500'000));

    return ids;
}

inline bool isFillNote (uint64_t id)
{
    for (const auto t : {beatFillId, sectionFillId, chorusFillId})
        for (const auto note : fillNoteIds (t))
            if (note == id)
                return true;

    return false;
}

inline void expectVoices (const DrumPerformance& p, uint64_t transitionId,
                          std::span<const expressiongoldens::Voice> expected)
{
    const auto ids = fillNoteIds (transitionId);
    ASSERT_EQ (ids.size(), expected.size());

    for (size_t j = 0; j < ids.size(); ++j)
    {
        SCOPED_TRACE (testing::Message() << "transition " << transitionId << " note " << j);
        const auto& e = eventWithId (p, ids[j]);
        EXPECT_EQ (int{e.instrument}, int{expected[j].instrument});
        EXPECT_EQ (int{e.articulation}, int{expected[j].articulation});
    }
}

} // namespace quellmarks::live::test

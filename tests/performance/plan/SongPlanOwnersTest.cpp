// The owner keys of the song plan under both identity policies. Expected keys come from
// tests/performance/plan/golden/make_owner_goldens.py (an independent reference written from
// the key definitions); regenerate OwnerGoldens.h with the command at the top of that script.

#include "performance/plan/OwnerFixture.h"
#include "performance/plan/SongPlan.h"
#include "performance/plan/golden/OwnerGoldens.h"

#include "analysis/Refusal.h"

#include <gtest/gtest.h>

#include <functional>
#include <ostream>
#include <string>
#include <vector>

using namespace quellmarks::live;
using quellmarks::live::test::refusalOf;

namespace
{
/** A key, or the text of the refusal. */
struct Outcome
{
    // Stays 0 when the lookup refuses, because the key is only assigned inside the lambda after
    // the lookup returns.
    uint64_t key = 0;
    std::string refusal;

    // The defaulted equality compares the key and the refusal text together. An accepted lookup
    // carries an empty refusal, so a key never compares equal to a refusal, even a refusal whose
    // key is 0.
    friend bool operator== (const Outcome&, const Outcome&) = default;
};

Outcome key (uint64_t k)
{
    return {k, {}};
}

Outcome refused (const char* text)
{
    return {0, text};
}

// gtest finds this overload by argument-dependent lookup and uses it in EXPECT_EQ failure
// messages. An empty refusal marks an accepted lookup, so its key is printed in hex; otherwise the
// refusal text is printed.
void PrintTo (const Outcome& o, std::ostream* os)
{
    if (o.refusal.empty())
        *os << "key 0x" << std::hex << o.key;
    else
        *os << "refused \"" << o.refusal << "\"";
}

// One owner lookup on the fixture plan, made after an optional change. The test runs every case
// under both identity policies and picks the expected outcome by policy.
struct OwnerCase
{
    const char* name;
    std::function<void (SongPlan&)> change;
    std::function<uint64_t (const SongPlan&)> lookup;
    Outcome legacy;    // identity policy 0
    Outcome separated; // identity policy 1
};

void noChange (SongPlan&) {}

// Shifts every phrase id by 10, so phrase 3 becomes 13. The renumbering case looks up 13: policy 0
// echoes 13 back, while policy 1 still gives the key of phrase 3.
void renumberPhrases (SongPlan& plan)
{
    for (auto& p : plan.phrases)
        p.id += 10;
}

// sections[1] is the section that the chorus cases look up as section 2. Changing its type is
// expected to move its section, phrase, group and incoming transition keys, but only the section
// key moves under policy 0.
void makeSection2Chorus (SongPlan& plan)
{
    plan.sections[1].type = "chorus";
}
} // namespace

TEST (SongPlanOwners, KeysUnderBothIdentityPolicies)
{
    using namespace ownergoldens;

    // Under policy 0 every phrase, group and transition owner is simply the number passed in (for
    // transitions the last argument), and only section keys are hashed. Policy 1 hashes them all,
    // so only policy 1 refuses unknown phrases, empty groups and transitions into unknown
    // sections. An unknown section is refused under both policies.
    const std::vector<OwnerCase> cases{
        {"a section key is always hashed", noChange, [] (const SongPlan& p) { return p.sectionOwner (2); },
         key (section2), key (section2)},
        {"a phrase that starts before the first bar line", noChange,
         [] (const SongPlan& p) { return p.phraseOwner (1); }, key (1), key (phrase1)},
        {"the last phrase", noChange, [] (const SongPlan& p) { return p.phraseOwner (7); }, key (7), key (phrase7)},
        {"phrases renumbered in place keep their keys", renumberPhrases,
         [] (const SongPlan& p) { return p.phraseOwner (13); }, key (13), key (phrase3)},
        {"a section transition", noChange, [] (const SongPlan& p) { return p.transitionOwner (1, 2, 16'000'000, 2); },
         key (2), key (transition1To2)},
        {"a renumbered transition keeps its key", noChange,
         [] (const SongPlan& p) { return p.transitionOwner (1, 2, 16'000'000, 99); }, key (99), key (transition1To2)},
        {"a transition inside a group", noChange,
         [] (const SongPlan& p) { return p.transitionOwner (2, 3, 48'000'000, 5); }, key (5), key (transition2To3)},
        {"a group takes its first section's key", noChange, [] (const SongPlan& p) { return p.groupOwner (2); },
         key (2), key (group2)},
        {"a changed type changes the section key", makeSection2Chorus,
         [] (const SongPlan& p) { return p.sectionOwner (2); }, key (chorusSection2), key (chorusSection2)},
        {"... and its phrases' keys", makeSection2Chorus, [] (const SongPlan& p) { return p.phraseOwner (4); }, key (4),
         key (chorusPhrase4)},
        {"... and its group's key", makeSection2Chorus, [] (const SongPlan& p) { return p.groupOwner (2); }, key (2),
         key (chorusSection2)},
        {"... and the transitions into it", makeSection2Chorus,
         [] (const SongPlan& p) { return p.transitionOwner (1, 2, 16'000'000, 2); }, key (2),
         key (chorusTransition1To2)},
        {"... but not the other sections' keys", makeSection2Chorus,
         [] (const SongPlan& p) { return p.phraseOwner (2); }, key (2), key (phrase2)},
        {"a group without sections", noChange, [] (const SongPlan& p) { return p.groupOwner (3); }, key (3),
         refused ("group choice owner missing")},
        {"an unknown phrase", noChange, [] (const SongPlan& p) { return p.phraseOwner (8); }, key (8),
         refused ("phrase choice owner missing")},
        {"a transition into an unknown section", noChange,
         [] (const SongPlan& p) { return p.transitionOwner (1, 9, 16'000'000, 12); }, key (12),
         refused ("section choice owner missing")},
        {"an unknown section", noChange, [] (const SongPlan& p) { return p.sectionOwner (9); },
         refused ("section choice owner missing"), refused ("section choice owner missing")},
    };

    for (const auto& c : cases)
    {
        for (const uint8_t identityPolicy : {0, 1})
        {
            SCOPED_TRACE (std::string (c.name) + ", identity policy " + std::to_string (identityPolicy));
            // Each case and policy gets a fresh fixture plan, so a change made by one case cannot
            // leak into the next lookup.
            auto plan = test::ownerFixturePlan (identityPolicy);
            c.change (plan);

            Outcome outcome;
            // refusalOf runs the lookup and returns either the refusal text or "accepted". On a
            // refusal the key is never assigned and keeps its 0.
            outcome.refusal = refusalOf ([&] { outcome.key = c.lookup (plan); });
            // An accepted lookup is stored with an empty refusal, so it compares equal to the
            // key() form used in the table.
            if (outcome.refusal == "accepted")
                outcome.refusal.clear();

            // A case fails only if the outcome for the policy being run differs; the trace names
            // the case and the policy.
            EXPECT_EQ (outcome, identityPolicy == 0 ? c.legacy : c.separated);
        }
    }
}

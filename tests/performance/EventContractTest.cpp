// The event contract: every rule's text, the order of the texts within and across the
// three passes, and the tick and tempo conversions the outputs share. Expected texts are
// worked out by hand from the rules; the performance is built in code.

#include "performance/EventContract.h"

#include "analysis/Refusal.h"
#include "performance/ContractFixture.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

using namespace quellmarks::live;
using quellmarks::live::test::refusalOf;

namespace
{
using Texts = std::vector<std::string>;

// These are the refusal texts as validatePerformance returns them. Each case lists the texts it
// expects in the order they must appear, duplicates included.
const std::string style = "Prototype requires explicit straight 4/4 style";
const std::string tempo = "Unrepresentable 24-bit MIDI tempo";
const std::string seed = "Seed policy mismatch";
const std::string keyPolicy = "Invalid request key policy";
const std::string control = "Invalid control";
const std::string context = "Invalid capture context";
const std::string provenance = "Unknown context provenance";
const std::string knowledge = "Position knowledge contradicts provenance";
const std::string versioned = "Analysis, engine and configuration must be versioned";
const std::string boundaries = "Section boundaries must be chronological and within analysis duration";
const std::string rate = "Invalid coordination rate";
const std::string limbPolicy = "Invalid limb capacity policy";
const std::string invalidEnd = "Invalid end";
const std::string endTicks = "End must be positive and exactly tick representable";
const std::string duplicate = "Duplicate stable event ID";
const std::string velocity = "Velocity outside 1..127";
const std::string roleFigure = "Invalid event role/figure";
const std::string figureId = "Explicit figure ID required only for flam/double";
const std::string unsupported = "Unsupported articulation";
const std::string nominal = "Nominal onset outside plan";
const std::string bounds = "Event outside planned bounds";
const std::string unrepresentable = "Unrepresentable onset/gate at 960 PPQ";
const std::string limbs = "Implausible simultaneous limbs";
const std::string figure = "Flam/double must be two explicit ordered hits on one instrument";
const std::string density = "Fill exceeds hand-hit density policy";
const std::string samePitch = "Same-pitch overlap; resolve in performance";
const std::string repetition = "Repetition exceeds explicit tempo-dependent rate";
const std::string openHat = "Open hat must explicitly end before closed/pedal/new hat";

// Holds the performance under test together with the options handed to the validator. The options
// start from the shared contractOptions, so a case can change either one.
struct Subject
{
    DrumPerformance performance;
    PerformanceContractOptions options = contractOptions;

    GenerationRequest& request() { return performance.request; }

    // Returns a reference into the events vector that holds only until the next add, since
    // emplace_back may reallocate. This is why each case changes a returned event before adding
    // another.
    PerformanceEvent& add (uint64_t id, uint8_t instrumentCode, uint8_t articulationCode, int64_t onset,
                           int64_t duration = 50'000)
    {
        return performance.events.emplace_back (test::drumHit (id, instrumentCode, articulationCode, onset, duration));
    }

    // Figure hits always use articulation 0. The hits of one figure share sharedId, and the figure
    // rules group hits by it.
    PerformanceEvent& addFigureHit (uint64_t id, uint8_t instrumentCode, int64_t onset, uint8_t figureCode,
                                    uint64_t sharedId)
    {
        auto& e = add (id, instrumentCode, 0, onset);
        e.figure = figureCode;
        e.figureId = sharedId;
        return e;
    }
};

/** One 4/4 bar: passes with no events. */
Subject validSubject()
{
    // Every case starts from this subject. Its analysis duration and musical end are both
    // 4,000,000 micro-QN, which the boundary and nominal cases rely on.
    Subject s;
    s.request() = test::contractRequest();
    return s;
}

struct Case
{
    const char* name;
    // Applied to a fresh valid subject. The expected list is the whole result, so an empty list
    // means the change must be accepted.
    std::function<void (Subject&)> change;
    Texts expected;
};

/** 25 hand hits 75 ticks apart, all inside 1,800 ticks, round the eight hand instruments
    so that no instrument repeats within a twelfth of a second. */
void addHandHits (Subject& s, int count)
{
    // Every instrument/articulation pair here has a General MIDI note, so none of these hits is
    // refused as unsupported.
    constexpr uint8_t instruments[] = {1, 2, 3, 4, 5, 6, 7, 8};
    constexpr uint8_t articulations[] = {0, 3, 8, 0, 0, 0, 8, 8};

    // Hit i starts at i·78,125 micro-QN, exactly 75 ticks at 960 PPQ. Hit 24 starts at 1,875,000,
    // which is 1,800 ticks, inside the 1,920 ticks of one second at 120 BPM. An instrument returns
    // every 8 hits, 600 ticks apart, well over the 160 ticks of a twelfth of a second. Ids from
    // 100 up keep clear of the ids the pass-3 order case adds beside them.
    for (int i = 0; i < count; ++i)
        s.add (100 + (uint64_t)i, instruments[i % 8], articulations[i % 8], i * 78'125, 10'000);
}

const std::vector<Case>& cases()
{
    using S = Subject&;
    // The table is built once on first use and shared by every run.
    static const std::vector<Case> table{
        // Pass 1: the request, the options and the end.
        {"valid request with no events", [] (S) {}, {}},
        {"3/4 hides broken events",
         [] (S s)
         {
             // A pass-1 text ends validation, so none of the faults below is reported: the
             // duplicate id, velocity 0, the negative onset and the unsupported kick articulation.
             s.request().numerator = 3;
             s.add (1, 0, 1, -5).velocity = 0;
             s.add (1, 0, 0, 0);
         },
         {style}},
        {"feel 1", [] (S s) { s.request().feel = 1; }, {style}},
        {"style 2", [] (S s) { s.request().style = 2; }, {style}},
        {"denominator 8", [] (S s) { s.request().denominator = 8; }, {style}},
        {"bpm 0", [] (S s) { s.request().bpm = 0; }, {tempo}},
        {"bpm 3,576", [] (S s) { s.request().bpm = 3'576; }, {tempo}},
        {"bpm 3,577", [] (S s) { s.request().bpm = 3'577; }, {}},
        {"seed policy 2", [] (S s) { s.request().seedPolicy = 2; }, {seed}},
        {"seed not of the audio", [] (S s) { s.request().baseSeed += 1; }, {seed}},
        {"key policy 0", [] (S s) { s.request().keyPolicy = 0; }, {keyPolicy}},
        {"key policy 6", [] (S s) { s.request().keyPolicy = 6; }, {keyPolicy}},
        {"context under key policy 1", [] (S s) { s.request().context = 1; }, {keyPolicy}},
        {"performance policy under key policy 2",
         [] (S s)
         {
             // Key policy 2 refuses a performance policy; key policy 5 below accepts one together
             // with a context.
             s.request().keyPolicy = 2;
             s.request().performancePolicy = 1;
         },
         {keyPolicy}},
        {"key policy 4 without transition policy", [] (S s) { s.request().keyPolicy = 4; }, {keyPolicy}},
        {"key policy 4 with expression policy",
         [] (S s)
         {
             // Key policy 4 takes a transition policy and refuses an expression policy beside it.
             // The case above shows it also refuses having no transition policy.
             s.request().keyPolicy = 4;
             s.request().transitionPolicy = 7;
             s.request().expressionPolicy = 9;
         },
         {keyPolicy}},
        {"key policy 5 needs only the expression policy",
         [] (S s)
         {
             // Key policy 5 accepts a context and a performance policy as long as an expression
             // policy is set.
             s.request().keyPolicy = 5;
             s.request().context = 3;
             s.request().performancePolicy = 4;
             s.request().expressionPolicy = 9;
         },
         {}},
        {"key policy 5 without expression policy",
         [] (S s)
         {
             // Here policy 5 has a transition policy and no expression policy, and one text comes
             // back, not one per broken key.
             s.request().keyPolicy = 5;
             s.request().transitionPolicy = 7;
         },
         {keyPolicy}},
        {"two controls of 1,001",
         [] (S s)
         {
             // Each control out of range gives its own text, so two bad slots give two texts.
             // 1,000 is the largest value accepted.
             s.request().controls[1] = 1'001;
             s.request().controls[5] = 1'001;
         },
         {control, control}},
        {"control of 1,000", [] (S s) { s.request().controls[0] = 1'000; }, {}},
        {"negative capture duration", [] (S s) { s.request().captureDuration = -1; }, {context}},
        {"negative analysis duration", [] (S s) { s.request().analysisDuration = -1; }, {context}},
        {"confidence 1,001", [] (S s) { s.request().confidence = 1'001; }, {context}},
        // A source of 3 is unknown and, not being 2, also claims a known position.
        {"position source 3", [] (S s) { s.request().positionSource = 3; }, {provenance, knowledge}},
        {"tempo source 3", [] (S s) { s.request().tempoSource = 3; }, {provenance}},
        {"known position without a source", [] (S s) { s.request().known = 1; }, {knowledge}},
        {"host position not marked known", [] (S s) { s.request().positionSource = 0; }, {knowledge}},
        {"host position marked known",
         [] (S s)
         {
             // Source 0 passes only with known set. With the default source, known = 1 is refused.
             s.request().positionSource = 0;
             s.request().known = 1;
         },
         {}},
        {"engine version 0", [] (S s) { s.request().engineVersion = 0; }, {versioned}},
        {"separated identity on sampler 1",
         [] (S s) { s.request().identityPolicy = 1; },
         {"Separated identity requires known policy and explicit sampler 2"}},
        {"legacy analysis with typed metadata",
         [] (S s) { s.request().analysisMetadataFingerprint = 5; },
         {"Legacy analysis cannot carry unbound typed metadata"}},
        {"typed analysis under legacy identity",
         [] (S s) { s.request().analysisPolicy = 1; },
         {"Typed analysis policy requires separated identity and sampler 2"}},
        {"both trailers refuse",
         [] (S s)
         {
             // Both trailer rules fail together and give two texts, in this order.
             s.request().identityPolicy = 2;
             s.request().analysisPolicy = 1;
         },
         {"Separated identity requires known policy and explicit sampler 2",
          "Typed analysis policy requires separated identity and sampler 2"}},
        {"separated typed identity on sampler 2",
         [] (S s)
         {
             // Separated identity and typed analysis pass together once configuration version 2 is
             // set, and the typed metadata fingerprint is then allowed.
             s.request().identityPolicy = 1;
             s.request().analysisPolicy = 1;
             s.request().configurationVersion = 2;
             s.request().analysisMetadataFingerprint = 77;
         },
         {}},
        {"boundaries 0, 0",
         [] (S s) {
             // Boundaries must rise strictly, so two equal boundaries fail.
             s.request().boundaries = {0, 0};
         },
         {boundaries}},
        {"boundary at the analysis duration",
         [] (S s) {
             // A boundary equal to the 4,000,000 micro-QN analysis duration still counts as inside
             // it.
             s.request().boundaries = {0, 4'000'000};
         },
         {}},
        {"boundary past the analysis duration", [] (S s) { s.request().boundaries = {4'000'001}; }, {boundaries}},
        {"boundaries 5, 3, 4",
         [] (S s) {
             // One text comes back: 5 to 3 falls, while 3 to 4 rises.
             s.request().boundaries = {5, 3, 4};
         },
         {boundaries}},
        {"boundaries -1, 3, 3",
         [] (S s) {
             // Two texts come back: -1 lies before the start, and 3 to 3 does not rise.
             s.request().boundaries = {-1, 3, 3};
         },
         {boundaries, boundaries}},
        {"three bad rates give one text",
         [] (S s)
         {
             // All three coordination rates fall under one rule, so three bad values still give
             // one text. 0 is refused for the repetition rate and the density, and 101 for the
             // figure rate.
             s.options.repetitionRate = 0;
             s.options.figureRepetitionRate = 101;
             s.options.handHitDensity = 0;
         },
         {rate}},
        {"density 100", [] (S s) { s.options.handHitDensity = 100; }, {}},
        {"three hands", [] (S s) { s.options.hands = 3; }, {limbPolicy}},
        {"no hands", [] (S s) { s.options.hands = 0; }, {limbPolicy}},
        {"two feet", [] (S s) { s.options.feet = 2; }, {limbPolicy}},
        {"one hand", [] (S s) { s.options.hands = 1; }, {}},
        {"end 0", [] (S s) { s.performance.musicalEnd = 0; }, {endTicks}},
        {"end 3,125", [] (S s) { s.performance.musicalEnd = 3'125; }, {}},
        {"end 1,000", [] (S s) { s.performance.musicalEnd = 1'000; }, {endTicks}},
        {"end -1", [] (S s) { s.performance.musicalEnd = -1; }, {invalidEnd}},
        {"end 279,620,265,626", [] (S s) { s.performance.musicalEnd = 279'620'265'626; }, {invalidEnd}},
        {"end 279,620,265,625, the last tick", [] (S s) { s.performance.musicalEnd = 279'620'265'625; }, {}},
        {"end 279,620,265,624", [] (S s) { s.performance.musicalEnd = 279'620'265'624; }, {endTicks}},
        {"pass-1 texts in rule order",
         [] (S s)
         {
             // Twelve pass-1 rules are broken here, set in exactly the reverse of rule order, yet
             // the texts come back in rule order, one per rule. A tempo source of 9 gives only the
             // provenance text, unlike a bad position source.
             s.performance.musicalEnd = -1;
             s.options.feet = 0;
             s.options.repetitionRate = 0;
             s.request().boundaries = {1, 1};
             s.request().analysisVersion = 0;
             s.request().tempoSource = 9;
             s.request().confidence = 2'000;
             s.request().controls[2] = 5'000;
             s.request().keyPolicy = 9;
             s.request().seedPolicy = 0;
             s.request().bpm = 0;
             s.request().feel = 2;
         },
         {style, tempo, seed, keyPolicy, control, context, provenance, versioned, boundaries, rate, limbPolicy,
          invalidEnd}},

        // Pass 2: each event in list order.
        {"three holders of one id",
         [] (S s)
         {
             // The first holder of an id is accepted and each later holder gives a text, so three
             // holders give two.
             s.add (7, 0, 0, 0);
             s.add (7, 1, 0, 1'000'000);
             s.add (7, 2, 3, 2'000'000);
         },
         {duplicate, duplicate}},
        {"velocity 0 and 128",
         [] (S s)
         {
             // 127 is the top of the range, so only the first two events fail.
             s.add (1, 0, 0, 0).velocity = 0;
             s.add (2, 1, 0, 1'000'000).velocity = 128;
             s.add (3, 2, 3, 2'000'000).velocity = 127;
         },
         {velocity, velocity}},
        {"role 4", [] (S s) { s.add (1, 0, 0, 0).role = 4; }, {roleFigure}},
        {"figure 3 without an id", [] (S s) { s.add (1, 1, 0, 0).figure = 3; }, {roleFigure, figureId}},
        {"figure 1 without an id", [] (S s) { s.add (1, 1, 0, 0).figure = 1; }, {figureId}},
        {"single hit with an id", [] (S s) { s.add (1, 1, 0, 0).figureId = 5; }, {figureId}},
        {"kick articulation 1", [] (S s) { s.add (1, 0, 1, 0); }, {unsupported}},
        {"instrument 9", [] (S s) { s.add (1, 9, 0, 0); }, {unsupported}},
        {"nominal before the song", [] (S s) { s.add (1, 0, 0, 0).nominal = -1; }, {nominal}},
        {"nominal at the end", [] (S s) { s.add (1, 0, 0, 0).nominal = 4'000'000; }, {nominal}},
        {"gate ending at the end", [] (S s) { s.add (1, 0, 0, 3'750'000, 250'000); }, {}},
        {"gate one past the end", [] (S s) { s.add (1, 0, 0, 3'750'000, 250'001); }, {bounds}},
        {"zero gate", [] (S s) { s.add (1, 0, 0, 0, 0); }, {bounds}},
        {"onset before the song",
         [] (S s)
         {
             auto& e = s.add (1, 0, 0, 0);
             // Only the onset moves and nominal keeps its value, so the bounds text comes alone,
             // without the nominal one.
             e.onset = -1;
         },
         {bounds}},
        {"gate of 520 at 0 stays on tick 0", [] (S s) { s.add (1, 0, 0, 0, 520); }, {unrepresentable}},
        {"gate of 521 at 0 reaches tick 1", [] (S s) { s.add (1, 0, 0, 0, 521); }, {}},
        {"onset rounding to the end tick", [] (S s) { s.add (1, 0, 0, 3'999'900, 100); }, {unrepresentable}},
        {"one event breaking rules 1 to 7 in order",
         [] (S s)
         {
             // This first event holds id 1, so the next one is the duplicate.
             s.add (1, 0, 0, 0);
             // Each field set below breaks one more rule, and the seven texts for this one event
             // come back in rule order.
             auto& e = s.add (1, 0, 1, 0);
             e.velocity = 0;
             e.role = 5;
             e.figure = 1;
             e.nominal = -1;
             e.onset = -1;
         },
         {duplicate, velocity, roleFigure, figureId, unsupported, nominal, bounds}},
        {"a pass-2 text hides the limbs",
         [] (S s)
         {
             // Three hand hits on tick 0 break the limb rule, as the next case shows. Here the
             // pass-2 velocity text stops validation before pass 3 runs.
             s.add (1, 1, 0, 0);
             s.add (2, 4, 0, 0);
             s.add (3, 5, 0, 0).velocity = 0;
         },
         {velocity}},

        // Pass 3: limbs, figures, density, same pitch, repetition, open hat.
        {"three hand hits on one tick",
         [] (S s)
         {
             // Instruments 1, 4 and 5 strike together: three hand hits, one more than the default
             // options allow.
             s.add (1, 1, 0, 0);
             s.add (2, 4, 0, 0);
             s.add (3, 5, 0, 0);
         },
         {limbs}},
        {"two hands, a kick and a pedal hat on one tick",
         [] (S s)
         {
             // Two hand hits plus a kick and a pedal hat on one tick pass together.
             s.add (1, 1, 0, 0);
             s.add (2, 3, 8, 0);
             s.add (3, 0, 0, 0);
             s.add (4, 2, 7, 0);
         },
         {}},
        {"two pedal hats on one tick",
         [] (S s)
         {
             // Two pedal hats on one tick give three texts: a limb text, and the same note
             // overlapping and repeating at once.
             s.add (1, 2, 7, 0);
             s.add (2, 2, 7, 1'000'000);
             s.add (3, 2, 7, 1'000'000);
         },
         {limbs, samePitch, repetition}},
        {"one hand under a one-hand policy",
         [] (S s)
         {
             // Under a one-hand policy, two hand hits on one tick are already too many.
             s.options.hands = 1;
             s.add (1, 1, 0, 0);
             s.add (2, 3, 8, 0);
         },
         {limbs}},
        {"a flam 83,334 apart",
         [] (S s)
         {
             // At 120 BPM a twelfth of a second is 166,666.67 micro-QN. The two hits of a flam may
             // be half that apart, and 83,334 is just over the 83,333.33 limit.
             s.addFigureHit (1, 1, 0, 1, 9);
             s.addFigureHit (2, 1, 83'334, 1, 9);
         },
         {}},
        {"a flam 83,333 apart",
         [] (S s)
         {
             // 83,333 falls just under half of 166,666.67, so the pair repeats too fast even as a
             // figure.
             s.addFigureHit (1, 1, 0, 1, 9);
             s.addFigureHit (2, 1, 83'333, 1, 9);
         },
         {repetition}},
        {"a figure id on three hits",
         [] (S s)
         {
             // Three hits share figure id 9, but a figure must be exactly two.
             s.addFigureHit (1, 1, 0, 1, 9);
             s.addFigureHit (2, 1, 83'334, 1, 9);
             s.addFigureHit (3, 1, 166'668, 1, 9);
         },
         {figure}},
        {"a figure on one onset",
         [] (S s)
         {
             // Both hits land on one onset, so they are not ordered. The same note at the same
             // time also overlaps and repeats.
             s.addFigureHit (1, 1, 0, 2, 9);
             s.addFigureHit (2, 1, 0, 2, 9);
         },
         {figure, samePitch, repetition}},
        {"a figure over two instruments",
         [] (S s)
         {
             // The hits are on instruments 1 and 4, so the pair is not on one instrument.
             s.addFigureHit (1, 1, 0, 1, 9);
             s.addFigureHit (2, 4, 83'334, 1, 9);
         },
         {figure}},
        {"a figure of a flam hit and a double hit",
         [] (S s)
         {
             // A flam hit and a double hit that share an id do not make one figure, even 166,667
             // apart.
             s.addFigureHit (1, 1, 0, 1, 9);
             s.addFigureHit (2, 1, 166'667, 2, 9);
         },
         {figure}},
        {"one figure text per group, in id order",
         [] (S s)
         {
             // Figure ids 30 and 20 each hold a single hit, so each of the two groups gives its
             // own text.
             s.addFigureHit (1, 4, 0, 1, 30);
             s.addFigureHit (2, 1, 1'000'000, 1, 20);
         },
         {figure, figure}},
        {"24 hand hits within a second", [] (S s) { addHandHits (s, 24); }, {}},
        {"25 hand hits within a second", [] (S s) { addHandHits (s, 25); }, {density}},
        {"25 hand hits at 80 BPM, a second of 1,280 ticks",
         [] (S s)
         {
             // At 80 BPM a second is 4/3 of a quarter note, 1,280 ticks. That span holds at most
             // 18 of the 75-tick-spaced hits (0 to 1,275), so the 25 hits no longer crowd one
             // second.
             s.request().bpm = 80'000;
             addHandHits (s, 25);
         },
         {}},
        {"same pitch from two snare articulations",
         [] (S s)
         {
             // Snare articulations 0 and 1 both sound note 38, and the first rings to 500,000,
             // past the second's onset at 250,000.
             s.add (1, 1, 0, 0, 500'000);
             s.add (2, 1, 1, 250'000);
         },
         {samePitch}},
        {"snare and side stick overlap on different notes",
         [] (S s)
         {
             // Articulation 2 sounds note 37, so the overlap is between two different notes.
             s.add (1, 1, 0, 0, 500'000);
             s.add (2, 1, 2, 250'000);
         },
         {}},
        {"same pitch touching",
         [] (S s)
         {
             // The first hit ends exactly where the second starts, and touching is not
             // overlapping. A gap of 250,000 is also over the 166,667 repetition limit.
             s.add (1, 1, 0, 0, 250'000);
             s.add (2, 1, 0, 250'000);
         },
         {}},
        {"ride 166,666 apart at 120 BPM",
         [] (S s)
         {
             // Ride articulations 8 and 9 both sound note 51. 166,666 is under a twelfth of a
             // second at 120 BPM, yet both this gap and 166,667 round to 160 ticks, so the
             // unquantised gap decides.
             s.add (1, 3, 8, 0);
             s.add (2, 3, 9, 166'666);
         },
         {repetition}},
        {"ride 166,667 apart at 120 BPM",
         [] (S s)
         {
             // 166,667 reaches the 166,666.67 limit.
             s.add (1, 3, 8, 0);
             s.add (2, 3, 9, 166'667);
         },
         {}},
        {"ride 249,999 apart at 180 BPM",
         [] (S s)
         {
             // At 180 BPM a second is 3 quarter notes, so a twelfth is exactly 250,000 micro-QN,
             // and 249,999 falls short.
             s.request().bpm = 180'000;
             s.add (1, 3, 8, 0);
             s.add (2, 3, 8, 249'999);
         },
         {repetition}},
        {"ride 250,000 apart at 180 BPM",
         [] (S s)
         {
             s.request().bpm = 180'000;
             s.add (1, 3, 8, 0);
             s.add (2, 3, 8, 250'000);
         },
         {}},
        // At 100 BPM a twelfth of a second is 133 1/3 ticks: 138,889 micro-QN is enough
        // before quantisation, but its 133 ticks are not.
        {"ride 138,889 apart at 100 BPM",
         [] (S s)
         {
             s.request().bpm = 100'000;
             s.add (1, 3, 8, 0);
             s.add (2, 3, 8, 138'889);
         },
         {repetition}},
        {"ride 139,584 apart at 100 BPM (134 ticks)",
         [] (S s)
         {
             // 139,584 micro-QN is 134.00064 ticks, which rounds to 134, over the 133 1/3 tick
             // limit. By contrast, 138,889 rounded to 133 and failed.
             s.request().bpm = 100'000;
             s.add (1, 3, 8, 0);
             s.add (2, 3, 8, 139'584);
         },
         {}},
        {"a single hit after a flam hit keeps the ordinary rate",
         [] (S s)
         {
             // The two flam hits are compared at the figure rate. The plain hit on the same snare,
             // 83,334 after the first, is held to the ordinary 166,667 limit.
             s.addFigureHit (1, 1, 0, 1, 9);
             s.addFigureHit (2, 1, 1'000'000, 1, 9);
             s.add (3, 1, 0, 83'334);
         },
         {repetition}},
        {"repetition pairs sorted by onset, not list order",
         [] (S s)
         {
             // Sorted by onset, the kicks are 0, 100,000 and 1,000,000, and only 0 to 100,000 is
             // too close. List order would pair 1,000,000 with 0 instead.
             s.add (1, 0, 0, 1'000'000);
             s.add (2, 0, 0, 0);
             s.add (3, 0, 0, 100'000);
         },
         {repetition}},
        {"open hat ringing into a closed hat",
         [] (S s)
         {
             // The open hat (articulation 5) rings to 500,000, so it still sounds when the closed
             // hat starts at 250,000.
             s.add (1, 2, 5, 0, 500'000);
             s.add (2, 2, 3, 250'000);
         },
         {openHat}},
        {"open hat ending on the closed hat",
         [] (S s)
         {
             // Ending exactly on the next hat's onset is allowed.
             s.add (1, 2, 6, 0, 250'000);
             s.add (2, 2, 4, 250'000);
         },
         {}},
        {"closed hat ringing into an open hat is not tested",
         [] (S s)
         {
             s.add (1, 2, 3, 0, 500'000);
             s.add (2, 2, 5, 250'000);
         },
         {}},
        {"open hat into open hat",
         [] (S s)
         {
             // Articulations 5 and 6 both sound note 46, so two texts come back: a same-pitch
             // overlap, and an open hat not ended before a new hat.
             s.add (1, 2, 5, 0, 500'000);
             s.add (2, 2, 6, 250'000);
         },
         {samePitch, openHat}},
        {"pass-3 texts in rule order",
         [] (S s)
         {
             // Each pass-3 rule is broken once, with the events listed in reverse rule order. 50
             // and 51 are an open hat ringing into a pedal hat, and 40 and 41 two overlapping
             // snare hits on note 38. 10 and 11 are two kicks 100,000 apart, then come 25 hand
             // hits crowding one second, 30 is a lone flam hit, and 20 to 22 are three hand hits
             // on one tick.
             s.add (50, 2, 5, 3'000'000, 500'000);
             s.add (51, 2, 7, 3'250'000);
             s.add (40, 1, 0, 2'400'000, 400'000);
             s.add (41, 1, 1, 2'600'000);
             s.add (10, 0, 0, 100'000);
             s.add (11, 0, 0, 0);
             addHandHits (s, 25);
             s.addFigureHit (30, 4, 2'900'000, 1, 3);
             s.add (20, 5, 0, 3'500'000);
             s.add (21, 6, 0, 3'500'000);
             s.add (22, 8, 8, 3'500'000);
         },
         {limbs, figure, density, samePitch, repetition, openHat}},
    };
    return table;
}
} // namespace

// Each case starts from a fresh valid subject, so no change carries over into the next case.
TEST (EventContract, TextsOfEveryRuleInOrder)
{
    for (const auto& c : cases())
    {
        SCOPED_TRACE (c.name);
        auto subject = validSubject();
        c.change (subject);
        EXPECT_EQ (validatePerformance (subject.performance, subject.options), c.expected);
    }
}

TEST (EventContract, PlanCheckReadsOnlyHeadAndEnd)
{
    // The plan validators pass the head and end with no events; the events of the
    // performance are not the checker's business there.
    auto subject = validSubject();
    subject.add (1, 0, 1, 0);
    // The four-argument form checks the request and the end with an empty event list, so it never
    // sees the unsupported kick articulation added above. The full form reports it.
    EXPECT_EQ (validatePerformance (subject.request(), subject.performance.musicalEnd, {}, contractOptions), Texts{});
    EXPECT_EQ (validatePerformance (subject.performance, contractOptions), Texts{unsupported});

    subject.request().feel = 1;
    // With the events left out, the style text and the end text for 1,000 micro-QN (0.96 ticks)
    // still come back together, as they do in pass 1 of the full form.
    EXPECT_EQ (validatePerformance (subject.request(), 1'000, {}, contractOptions), (Texts{style, endTicks}));
}

TEST (EventContract, RefusingStagesThrowTheFirstText)
{
    auto subject = validSubject();
    EXPECT_EQ (refusalOf ([&] { requirePerformanceContract (subject.performance, contractOptions); }), "accepted");

    // Pass 2 goes in list order, so this first event's velocity text precedes the second event's
    // duplicate and unsupported texts. Only that first text is thrown.
    subject.add (1, 0, 0, 0).velocity = 0;
    subject.add (1, 0, 1, 0);
    EXPECT_EQ (refusalOf ([&] { requirePerformanceContract (subject.performance, contractOptions); }), velocity);
}

TEST (EventContract, TicksAndTempo)
{
    struct TickCase
    {
        int64_t t;
        uint32_t tick;
    };
    // microQnToTicks rounds to the nearest tick at 960 ticks per 1,000,000 micro-QN. 520 gives
    // 0.4992 → 0, 521 gives 0.50016 → 1, and 3,125 gives exactly 3. 279,620,265,625 gives
    // 268,435,455, the largest 28-bit tick, so the end cases accept that value and refuse
    // 279,620,265,624 as not exact.
    for (const auto& c : {TickCase{0, 0}, TickCase{520, 0}, TickCase{521, 1}, TickCase{1'000'000, 960},
                          TickCase{3'125, 3}, TickCase{279'620'265'625, 0x0FFFFFFF}})
        EXPECT_EQ (microQnToTicks (c.t), c.tick) << c.t;

    // Negative times and any time past the 28-bit tick limit are refused with one text, the
    // extreme int64 values included.
    for (const auto t : {int64_t{-1}, int64_t{279'620'265'626}, INT64_MIN, INT64_MAX})
        EXPECT_EQ (refusalOf ([t] { microQnToTicks (t); }), "Time outside MIDI range") << t;

    // The tempo is 60,000,000,000 divided by the milli-BPM, rounded to the nearest microsecond,
    // with 0 for 0. For example, 120,000 gives 500,000, and 7 gives 8,571,428,571.43, which rounds
    // down.
    EXPECT_EQ (tempoMicrosPerQuarter (0), 0u);
    EXPECT_EQ (tempoMicrosPerQuarter (120'000), 500'000u);
    // 3,577 gives 16,773,832.8, rounded up, which is inside the 24-bit limit of 16,777,215. This
    // is why bpm 3,577 passes the contract and 3,576 is refused.
    EXPECT_EQ (tempoMicrosPerQuarter (3'577), 16'773'833u);
    EXPECT_EQ (tempoMicrosPerQuarter (3'576), 16'778'523u); // one past 24 bits
    EXPECT_EQ (tempoMicrosPerQuarter (128'000), 468'750u);
    EXPECT_EQ (tempoMicrosPerQuarter (7), 8'571'428'571u);  // 8,571,428,571.43
    EXPECT_EQ (tempoMicrosPerQuarter (16), 3'750'000'000u); // exact
    EXPECT_EQ (tempoMicrosPerQuarter (80'000), 750'000u);
    // 60,000,000,000 / 4,294,967,295 is about 13.97, which rounds to 14.
    EXPECT_EQ (tempoMicrosPerQuarter (0xFFFFFFFFu), 14u);
}

/*
 * Checks a drum performance against the output contract in three passes: the request and options,
 * then each event on its own, then the events together. Each pass adds refusal texts, and a pass
 * runs only when the passes before it found nothing. Pass 2 files every event that converts to
 * ticks into a Registry, grouped by tick, figure, instrument, General MIDI note and hi-hat. Pass 3
 * sorts those lists and tests limb counts, figure shape, hand density, same-pitch overlap,
 * repetition rate and open-hat endings.
 */
#include "EventContract.h"

#include "analysis/Fingerprints.h"
#include "analysis/PolicyKeys.h"

#include <algorithm>
#include <array>
#include <exception>
#include <map>
#include <set>
#include <stdexcept>

namespace quellmarks::live
{

namespace
{
using Texts = std::vector<std::string>;
using EventList = std::vector<const PerformanceEvent*>;

constexpr uint64_t maxMidiTempo = 0xFFFFFF;

/** What one check gathers in pass 2 for pass 3. */
struct Registry
{
    // Starts on one tick, split by limb: hand hits, kicks, and the other foot hits, which
    // isHandHit leaves only for the pedal hi-hat.
    struct TickCounters
    {
        uint32_t hands = 0;
        uint32_t kicks = 0;
        uint32_t pedals = 0;
    };

    // Keyed by rounded tick, so hits that differ in micro-QN but land on the same tick still count
    // as simultaneous.
    std::map<uint32_t, TickCounters> ticks;
    std::map<uint64_t, EventList> figures;
    // One entry per hand hit, unsorted until checkTogether sorts it for the sliding window.
    std::vector<uint32_t> handTicks;
    std::map<uint8_t, EventList> instruments;
    // Keyed by General MIDI note, so articulations that share a note, such as open hat 5 and 6,
    // are checked as one pitch.
    std::map<int, EventList> notes;
    EventList hats;

    // Holds pointers into the caller's events, so the registry must not outlive the span passed to
    // validatePerformance.
    void add (const PerformanceEvent& e, uint32_t on)
    {
        auto& counters = ticks[on];

        if (isHandHit (e))
        {
            ++counters.hands;
            handTicks.push_back (on);
        }
        else if (e.instrument == instrument::kick)
        {
            ++counters.kicks;
        }
        else
        {
            ++counters.pedals;
        }

        instruments[e.instrument].push_back (&e);
        notes[gmDrumNote (e.instrument, e.articulation)].push_back (&e);

        if (e.instrument == instrument::hiHat)
            hats.push_back (&e);
    }
};

// Converts the key-policy gate's std::invalid_argument into false; any other exception type passes
// on to the caller.
bool keyPolicyHolds (const GenerationRequest& r)
{
    try
    {
        checkKeyPolicyGates (r);
        return true;
    }
    catch (const std::invalid_argument&)
    {
        return false;
    }
}

// Runs a check that refuses by throwing and records its message, so one refusal does not stop the
// other request checks.
template <typename Builder> void addRefusalOf (Texts& texts, Builder&& build)
{
    try
    {
        build();
    }
    catch (const std::exception& e)
    {
        texts.emplace_back (e.what());
    }
}

void checkRequest (Texts& texts, const GenerationRequest& r, int64_t end, const PerformanceContractOptions& options)
{
    if (r.numerator != 4 || r.denominator != 4 || r.feel != 0 || r.style > 1)
        texts.emplace_back ("Prototype requires explicit straight 4/4 style");

    // Example: 120,000 milli-BPM gives (60,000 + 60,000,000,000) / 120,000 = 500,000 µs per
    // quarter; 0 gives 0 and is refused.
    const auto tempo = tempoMicrosPerQuarter (r.bpm);
    if (tempo < 1 || tempo > maxMidiTempo)
        texts.emplace_back ("Unrepresentable 24-bit MIDI tempo");

    // The base seed must equal what deriveSeed gives for the request's audio under seed policy 1.
    if (r.seedPolicy != 1 || r.baseSeed != deriveSeed (r.audio, 1))
        texts.emplace_back ("Seed policy mismatch");

    if (!keyPolicyHolds (r))
        texts.emplace_back ("Invalid request key policy");

    // Each out-of-range control adds its own text, so several bad controls give several copies.
    for (const auto control : r.controls)
        if (control > 1000)
            texts.emplace_back ("Invalid control");

    if (r.captureDuration < 0 || r.analysisDuration < 0 || r.confidence > 1000)
        texts.emplace_back ("Invalid capture context");

    if (r.positionSource > 2 || r.tempoSource > 2)
        texts.emplace_back ("Unknown context provenance");

    // Position source 2 must go with known 0, and known 0 with source 2; other values of known are
    // not tied to a source here.
    if ((r.known == 1 && r.positionSource == 2) || (r.known == 0 && r.positionSource != 2))
        texts.emplace_back ("Position knowledge contradicts provenance");

    if (r.analysisVersion == 0 || r.engineVersion == 0 || r.configurationVersion == 0)
        texts.emplace_back ("Analysis, engine and configuration must be versioned");

    // The two binding trailers refuse by throwing; their messages become texts.
    addRefusalOf (texts, [&r] { musicalBindingTrailer (r); });
    addRefusalOf (texts, [&r] { analysisPolicyBindingTrailer (r); });

    // Each boundary is compared with the one before it, refused or not.
    for (size_t i = 0; i < r.boundaries.size(); ++i)
    {
        const auto b = r.boundaries[i];
        if (b < 0 || (i > 0 && b <= r.boundaries[i - 1]) || b > r.analysisDuration)
            texts.emplace_back ("Section boundaries must be chronological and within analysis duration");
    }

    // Each of the three rates must lie in 1..100.
    const auto rateOk = [] (uint32_t rate) { return rate >= 1 && rate <= 100; };
    if (!rateOk (options.repetitionRate) || !rateOk (options.figureRepetitionRate) || !rateOk (options.handHitDensity))
        texts.emplace_back ("Invalid coordination rate");

    if (options.hands < 1 || options.hands > 2 || options.feet != 1)
        texts.emplace_back ("Invalid limb capacity policy");

    // A failed conversion already gives its own text, so the exactness test below runs only on an
    // end that converted.
    bool endConverts = false;
    try
    {
        microQnToTicks (end);
        endConverts = true;
    }
    catch (const std::exception&)
    {
        texts.emplace_back ("Invalid end");
    }

    // 3,125 micro-QN is exactly three ticks.
    if (endConverts && (end < 1 || (end * 960) % 1'000'000 != 0))
        texts.emplace_back ("End must be positive and exactly tick representable");
}

// The end tick is converted without a guard because checkRequest has already confirmed that end
// converts. An event enters the registry only when it lies inside the plan and its onset and end
// round to distinct ticks no later than the end tick.
void checkEvents (Texts& texts, int64_t end, std::span<const PerformanceEvent> events, Registry& registry)
{
    const auto endTick = microQnToTicks (end);
    std::set<uint64_t> seen;

    for (const auto& e : events)
    {
        if (!seen.insert (e.id).second)
            texts.emplace_back ("Duplicate stable event ID");

        if (e.velocity == 0 || e.velocity > 127)
            texts.emplace_back ("Velocity outside 1..127");

        if (e.role > 3 || e.figure > 2)
            texts.emplace_back ("Invalid event role/figure");

        // Figure 0 must have id 0, and figure 1 or 2 a nonzero id; any other pairing is refused.
        if ((e.figure == 0) != (e.figureId == 0))
            texts.emplace_back ("Explicit figure ID required only for flam/double");

        if (e.figureId != 0)
            registry.figures[e.figureId].push_back (&e);

        if (gmDrumNote (e.instrument, e.articulation) == -1)
            texts.emplace_back ("Unsupported articulation");

        if (e.nominal < 0 || e.nominal >= end)
            texts.emplace_back ("Nominal onset outside plan");

        // Written so that nothing overflows: end - onset is taken only once onset < end.
        if (!(e.onset >= 0 && e.onset < end && e.duration > 0 && e.duration <= end - e.onset))
        {
            texts.emplace_back ("Event outside planned bounds");
            // An event outside the plan skips the tick conversion and is not registered.
            continue;
        }

        try
        {
            const auto on = microQnToTicks (e.onset);
            // Example: onset 1,000 and duration 500 micro-QN both round to tick 1 (0.96 and 1.44),
            // so off is not after on and the event is refused.
            const auto off = microQnToTicks (e.onset + e.duration);

            if (!(on < endTick && off > on && off <= endTick))
                texts.emplace_back ("Unrepresentable onset/gate at 960 PPQ");
            else
                registry.add (e, on);
        }
        catch (const std::exception&)
        {
            texts.emplace_back ("Event tick overflow");
        }
    }
}

// Ties on onset are broken by id; a stable sort keeps event order for any pair that ties on both.
void sortByOnsetThenId (EventList& list)
{
    std::stable_sort (list.begin(), list.end(),
                      [] (const PerformanceEvent* a, const PerformanceEvent* b)
                      { return a->onset != b->onset ? a->onset < b->onset : a->id < b->id; });
}

/** The first event sounds out before the second starts, before and after quantisation. */
bool endsBefore (const PerformanceEvent& a, const PerformanceEvent& b)
{
    // A note-off on the same micro-QN or tick as the next onset counts as ending before it.
    const auto aEnd = a.onset + a.duration;
    return aEnd <= b.onset && microQnToTicks (aEnd) <= microQnToTicks (b.onset);
}

// Runs only when pass 2 refused nothing, so every event is in the registry and every onset
// converts.
void checkTogether (Texts& texts, const GenerationRequest& r, const PerformanceContractOptions& options,
                    Registry& registry)
{
    // Example with contractOptions: snare and hi-hat on one tick pass; a third hand hit, or two
    // kicks, on that tick add one text for that tick.
    for (const auto& [tick, counters] : registry.ticks)
        if (counters.hands > options.hands || counters.kicks > options.feet || counters.pedals > options.feet)
            texts.emplace_back ("Implausible simultaneous limbs");

    for (const auto& [figureId, group] : registry.figures)
    {
        // A figure must be exactly two hits with one figure code and one instrument at different
        // onsets; a lone hit, three hits or a shared onset is refused.
        const bool twoOrderedHits = group.size() == 2 && group[0]->figure == group[1]->figure &&
                                    group[0]->instrument == group[1]->instrument && group[0]->onset != group[1]->onset;
        if (!twoOrderedHits)
            texts.emplace_back ("Flam/double must be two explicit ordered hits on one instrument");
    }

    // One second at the request tempo is bpm * 960 / 60,000 ticks.
    const uint64_t bpm = r.bpm;
    auto& handTicks = registry.handTicks;
    std::sort (handTicks.begin(), handTicks.end());

    // Sliding window over the sorted hand ticks: j advances until hits j and k are less than one
    // second apart, so k - j + 1 is the count ending at k. At 120,000 milli-BPM one second is
    // 1,920 ticks, so with density 24 a 25th hand hit within 1,920 ticks of the first is refused,
    // once for each such k.
    for (size_t k = 0, j = 0; k < handTicks.size(); ++k)
    {
        while (j < k && uint64_t{handTicks[k] - handTicks[j]} * 60'000 >= bpm * 960)
            ++j;

        if (k - j + 1 > options.handHitDensity)
            texts.emplace_back ("Fill exceeds hand-hit density policy");
    }

    for (auto& [note, list] : registry.notes)
    {
        sortByOnsetThenId (list);
        for (size_t i = 1; i < list.size(); ++i)
            if (!endsBefore (*list[i - 1], *list[i]))
                texts.emplace_back ("Same-pitch overlap; resolve in performance");
    }

    for (auto& [code, list] : registry.instruments)
    {
        sortByOnsetThenId (list);
        for (size_t i = 1; i < list.size(); ++i)
        {
            const auto& a = *list[i - 1];
            const auto& b = *list[i];
            // Two successive hits of one flam or double are held to the figure rate; any other
            // successive pair on the instrument, including hits of two different figures, is held
            // to the plain rate.
            const bool sameFigure = a.figure != 0 && b.figure == a.figure && b.figureId == a.figureId;
            const auto rate = sameFigure ? options.figureRepetitionRate : options.repetitionRate;

            if (breaksRepetitionRate (a.onset, b.onset, r.bpm, rate))
                texts.emplace_back ("Repetition exceeds explicit tempo-dependent rate");
        }
    }

    // Every hi-hat articulation is in this list, so an open hat must end before the next hat hit
    // of any kind, while a closed hat may overlap what follows.
    auto& hats = registry.hats;
    sortByOnsetThenId (hats);
    for (size_t i = 1; i < hats.size(); ++i)
        if (isOpenHat (*hats[i - 1]) && !endsBefore (*hats[i - 1], *hats[i]))
            texts.emplace_back ("Open hat must explicitly end before closed/pedal/new hat");
}
} // namespace

// Example: 520 micro-QN is 0.4992 ticks and rounds to 0; 521 is 0.50016 and rounds to 1. The range
// check comes first, so t * 960 cannot overflow.
uint32_t microQnToTicks (int64_t t)
{
    if (t < 0 || t > maxMidiTime)
        throw std::invalid_argument ("Time outside MIDI range");

    return static_cast<uint32_t> ((t * 960 + 500'000) / 1'000'000);
}

// Cross-multiplied form of gap < one second / rate, where one second is milliBpm * 1,000,000 /
// 60,000 micro-QN or milliBpm * 960 / 60,000 ticks. At 120,000 milli-BPM and rate 12 the minimum
// gap is about 166,667 micro-QN (160 ticks): sixteenths, 250,000 apart, pass, and thirty-seconds,
// 125,000 apart, break it.
bool breaksRepetitionRate (int64_t earlier, int64_t later, uint32_t milliBpm, uint32_t rate)
{
    const int64_t apart = later - earlier;
    const int64_t ticksApart = int64_t{microQnToTicks (later)} - int64_t{microQnToTicks (earlier)};
    const int64_t perSecond = rate;
    const int64_t tempo = milliBpm;

    return apart * perSecond * 60'000 < tempo * 1'000'000 || ticksApart * perSecond * 60'000 < tempo * 960;
}

std::vector<std::string> validatePerformance (const GenerationRequest& request, int64_t end,
                                              std::span<const PerformanceEvent> events,
                                              const PerformanceContractOptions& options)
{
    Texts texts;

    checkRequest (texts, request, end, options);
    // The event checks need an end that converts and valid options, so they run only after the
    // request passed.
    if (!texts.empty())
        return texts;

    Registry registry;
    checkEvents (texts, end, events, registry);
    // An event refused in pass 2 is missing from the registry, so the joint checks would otherwise
    // judge an incomplete set.
    if (!texts.empty())
        return texts;

    checkTogether (texts, request, options, registry);
    return texts;
}

std::vector<std::string> validatePerformance (const DrumPerformance& performance,
                                              const PerformanceContractOptions& options)
{
    return validatePerformance (performance.request, performance.musicalEnd, performance.events, options);
}

void requirePerformanceContract (const DrumPerformance& performance, const PerformanceContractOptions& options)
{
    const auto texts = validatePerformance (performance, options);
    if (!texts.empty())
        throw std::invalid_argument (texts.front());
}

} // namespace quellmarks::live

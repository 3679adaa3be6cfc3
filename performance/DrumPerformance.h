#pragma once

#include "analysis/GenerationRequest.h"

#include <cstdint>
#include <string>
#include <vector>

/** The drum events that every stage after the song plan speaks in, and the container that
    carries them from stage to stage. Times are micro-quarter-notes from the first captured
    sample. Values, copied or moved whole between stages; the capture worker's thread. */
namespace quellmarks::live
{

/** One drum hit; codes as in DrumVocabulary.h. */
struct PerformanceEvent
{
    uint64_t id = 0; // stable, unique within a performance (EventIds.h)
    uint8_t instrument = 0;
    uint8_t articulation = 0;
    uint8_t role = 0;
    int64_t nominal = 0; // the planned grid onset; never changes after creation
    int64_t onset = 0;   // as performed; equals nominal until expression moves it
    int64_t duration = 0;
    uint8_t velocity = 0;
    uint8_t figure = 0;    // 0 single hit, 1 and 2 the hits of a flam or a double
    uint64_t figureId = 0; // shared by the two hits of one figure, 0 for a single hit

    friend bool operator== (const PerformanceEvent&, const PerformanceEvent&) = default;
};

/** Where in the plan an event belongs; one per event, in event order. */
struct EventOwner
{
    uint64_t id = 0; // the event's
    uint64_t section = 0;
    uint64_t phrase = 0;
    uint64_t group = 0;
    uint64_t bar = 0;
    bool optionalHat = false;

    friend bool operator== (const EventOwner&, const EventOwner&) = default;
};

/** A groove candidate that was withheld, refused or shortened, and why. */
struct MaterializerDecision
{
    uint64_t candidate = 0; // the id the event would have had
    int64_t onset = 0;      // its nominal time
    uint8_t action = 0;
    std::string reason;

    friend bool operator== (const MaterializerDecision&, const MaterializerDecision&) = default;
};

struct DrumPerformance
{
    GenerationRequest request;
    int64_t musicalEnd = 4'000'000; // exclusive
    std::vector<PerformanceEvent> events;
    std::vector<EventOwner> owners;
    std::vector<MaterializerDecision> decisions;

    friend bool operator== (const DrumPerformance&, const DrumPerformance&) = default;
};

} // namespace quellmarks::live

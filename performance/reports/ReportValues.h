#pragma once

#include "analysis/TimeRange.h"

#include <juce_core/juce_core.h>

#include <concepts>
#include <cstdint>
#include <filesystem>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

/** The value forms every report writer uses, the names of the codes the reports write as
    text, where the reports lie beside the MIDI file, and how a JSON report is stored.
    The trees are local to one writer call; the worker's thread. */
namespace quellmarks::live
{

/** Members keep the order in which they were first set. */
juce::DynamicObject::Ptr newJsonObject();

/** Replaces an existing member in place; a null or empty name is the empty identifier. */
void setJsonProperty (const juce::DynamicObject::Ptr& object, const char* name, juce::var value);

/** One member of an object written in one go. */
struct JsonMember
{
    const char* name;
    juce::var value;
};

/** A new object with the members in the order given; the values are computed in that order
    too, so the first refusal among them is the one that ends the report. */
juce::var jsonObjectOf (std::initializer_list<JsonMember> members);

/** Shares the object: one more reference. */
juce::var jsonObjectValue (const juce::DynamicObject::Ptr& object);

/** The integer form: counts, codes, versions and times. An unsigned value is converted to
    signed 64 bits. */
template <std::integral T> juce::var jsonInteger (T value)
{
    return juce::var (static_cast<juce::int64> (value));
}

/** A row or transition id in the integer form. No plan holds one at or above 2^63; such an
    id would be written as its decimal string rather than as a negative number. */
juce::var jsonId (uint64_t id);

/** Fingerprints, keys, seeds and ids that may need all 64 bits, as a decimal string. */
juce::var jsonInt64String (uint64_t value);

/** Two lower-case digits a byte, no separators. */
std::string toLowerHex (const std::vector<uint8_t>& bytes);

/** The hex form of canonical bytes: toLowerHex as a JSON string. */
juce::var jsonHex (const std::vector<uint8_t>& bytes);

/** A label or fixed text, taken as UTF-8. */
juce::var jsonText (std::string_view text);

/** The real form. A float reaches it widened, so it prints with the double's expansion of
    the float, not as the shortest decimal of the float. */
juce::var jsonReal (double value);

/** [start, end] as 64-bit integers. */
juce::var jsonTimeRange (const TimeRange& range);

/** One element per item, in list order. */
template <typename Range, typename Element> juce::var jsonArray (const Range& items, Element&& element)
{
    juce::Array<juce::var> array;
    for (const auto& item : items)
        array.add (element (item));
    return juce::var (std::move (array));
}

/** Of a tempo, metre or alignment origin. */
const char* provenanceName (uint8_t code);

/** 2 "Yes", 1 "No", anything else "Unknown". */
const char* triStateName (uint8_t code);

/** Throws std::runtime_error with the text when the flag is false. */
void throwUnlessWritten (bool written, const std::string& failureText);

/** The MIDI path without its extension; the reports of the performance are named by it. */
std::filesystem::path outputStem (const std::filesystem::path& midiPath);

/** stem + suffix, e.g. ".plan.json". */
std::filesystem::path reportPath (const std::filesystem::path& stem, std::string_view suffix);

/** The analysis report: the MIDI file with its extension replaced by ".analysis.json". */
juce::File analysisReportFile (const juce::File& midiFile);

/** The framework's multi-line JSON of the whole tree (at most 15 decimal places), as UTF-8,
    and one line feed: the whole text of a JSON report file. */
std::string jsonDocumentText (const juce::var& root);

/** The framework's multi-line JSON of the whole tree and one line feed, through a binary
    stream that truncates. Throws std::runtime_error with the report's failure text when
    the file cannot be opened or any byte, the last buffered ones included, is not written. */
void storeJsonReport (const juce::var& root, const std::filesystem::path& path, const std::string& failureText);

} // namespace quellmarks::live

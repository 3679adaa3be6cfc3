/*
 * Builds the JSON value trees the report writers share and stores a finished tree as a file. An
 * object is made by newJsonObject, filled by setJsonProperty or jsonObjectOf, and turned into a
 * var by jsonObjectValue. The scalar helpers map ids, bytes, text, reals and time ranges to their
 * var forms. The path helpers name reports after the MIDI path. storeJsonReport renders the tree
 * with jsonDocumentText, writes it through OutputFile, and turns a failed finish into an
 * exception.
 */
#include "ReportValues.h"

#include "performance/OutputFile.h"

#include <stdexcept>

namespace quellmarks::live
{

juce::DynamicObject::Ptr newJsonObject()
{
    return new juce::DynamicObject();
}

void setJsonProperty (const juce::DynamicObject::Ptr& object, const char* name, juce::var value)
{
    // The null test comes first, so a null pointer is never dereferenced; both null and "" give
    // the empty identifier.
    const auto identifier = name == nullptr || *name == 0 ? juce::Identifier() : juce::Identifier (name);
    object->setProperty (identifier, std::move (value));
}

juce::var jsonObjectOf (std::initializer_list<JsonMember> members)
{
    auto object = newJsonObject();
    // setJsonProperty replaces in place, so a name given twice keeps its first position and takes
    // the last value.
    for (const auto& m : members)
        setJsonProperty (object, m.name, m.value);
    return jsonObjectValue (object);
}

juce::var jsonObjectValue (const juce::DynamicObject::Ptr& object)
{
    // The var takes its own reference, so the Ptr and the var share one object.
    return juce::var (object.get());
}

juce::var jsonId (uint64_t id)
{
    // Values below 2^63 survive the cast to juce::int64; 2^63 itself would turn negative, so it
    // goes out as "9223372036854775808".
    return id < (uint64_t{1} << 63) ? jsonInteger (id) : jsonInt64String (id);
}

juce::var jsonInt64String (uint64_t value)
{
    return juce::var (juce::String (std::to_string (value)));
}

std::string toLowerHex (const std::vector<uint8_t>& bytes)
{
    static constexpr char digits[] = "0123456789abcdef";

    std::string text;
    text.reserve (bytes.size() * 2);
    for (const auto b : bytes)
    {
        // High nibble first: byte 0xA5 gives "a5".
        text.push_back (digits[b >> 4]);
        text.push_back (digits[b & 0x0F]);
    }
    return text;
}

juce::var jsonHex (const std::vector<uint8_t>& bytes)
{
    return juce::var (juce::String (toLowerHex (bytes)));
}

juce::var jsonText (std::string_view text)
{
    // The length is explicit, so the view need not be null-terminated.
    return juce::var (juce::String::fromUTF8 (text.data(), static_cast<int> (text.size())));
}

juce::var jsonReal (double value)
{
    return juce::var (value);
}

juce::var jsonTimeRange (const TimeRange& range)
{
    juce::Array<juce::var> window;
    window.add (jsonInteger (range.start));
    window.add (jsonInteger (range.end));
    return juce::var (std::move (window));
}

const char* provenanceName (uint8_t code)
{
    switch (code)
    {
        case 0:
            return "unknown";
        case 1:
            return "provided";
        case 2:
            return "fixture";
        case 3:
            return "fallback";
        case 4:
            return "host-block-first-stored-sample";
        default:
            return "invalid";
    }
}

const char* triStateName (uint8_t code)
{
    return code == 2 ? "Yes" : code == 1 ? "No" : "Unknown";
}

void throwUnlessWritten (bool written, const std::string& failureText)
{
    if (!written)
        throw std::runtime_error (failureText);
}

std::filesystem::path outputStem (const std::filesystem::path& midiPath)
{
    auto stem = midiPath;
    // With no argument, only the last extension is dropped: "take.mid" gives "take", "a.b.mid"
    // gives "a.b".
    stem.replace_extension();
    return stem;
}

std::filesystem::path reportPath (const std::filesystem::path& stem, std::string_view suffix)
{
    auto path = stem;
    // += appends to the last component with no separator: "take" + ".plan.json" gives
    // "take.plan.json".
    path += suffix;
    return path;
}

juce::File analysisReportFile (const juce::File& midiFile)
{
    // Only the last extension is replaced: "take.mid" gives "take.analysis.json".
    return midiFile.withFileExtension (".analysis.json");
}

std::string jsonDocumentText (const juce::var& root)
{
    // false selects the multi-line rather than the single-line form.
    return juce::JSON::toString (root, false).toStdString() + '\n';
}

void storeJsonReport (const juce::var& root, const std::filesystem::path& path, const std::string& failureText)
{
    // The whole text exists before the file is opened.
    const auto text = jsonDocumentText (root);

    OutputFile file (path);
    file.stream().write (text.data(), static_cast<std::streamsize> (text.size()));
    // The result of finish decides whether the failure text is thrown.
    throwUnlessWritten (file.finish(), failureText);
}

} // namespace quellmarks::live

#pragma once

// Reading the reports back as a reader of the file sees them: parsed by the framework's
// JSON reader, compared member by member with key order, value form and value, and
// golden documents read from beside their generator.

#include <juce_core/juce_core.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

namespace quellmarks::live::test
{

/** The tree as it comes back from its own text. */
inline juce::var reparsed (const juce::var& tree)
{
    return juce::JSON::parse (juce::JSON::toString (tree, false));
}

inline std::vector<std::string> keysOf (const juce::var& object)
{
    std::vector<std::string> keys;
    if (auto* o = object.getDynamicObject())
        for (const auto& p : o->getProperties())
            keys.push_back (p.name.toString().toStdString());
    return keys;
}

inline bool hasKey (const juce::var& object, const char* key)
{
    auto* o = object.getDynamicObject();
    return o != nullptr && o->hasProperty (key);
}

inline std::string formOf (const juce::var& v)
{
    if (v.isVoid())
        return "null";
    if (v.isBool())
        return "boolean";
    if (v.isInt() || v.isInt64())
        return "integer";
    if (v.isDouble())
        return "real";
    if (v.isString())
        return "text";
    if (v.isArray())
        return "array";
    if (v.isObject())
        return "object";
    return "other";
}

/** A real as a reader of the file gets it back: the framework writes at most 15 decimal
    places, which is not always enough to give back the double it wrote. */
inline double asWritten (double value)
{
    return (double)juce::JSON::parse ("[" + juce::JSON::toString (juce::var (value)) + "]")[0];
}

/** Where two parsed documents first differ, or empty when they agree in key order, value
    forms and values; reals agree when the framework writes them alike. */
inline std::string jsonDifference (const juce::var& expected, const juce::var& actual, const std::string& where = "$")
{
    const auto form = formOf (expected);
    if (form != formOf (actual))
        return where + ": " + form + " expected, " + formOf (actual) + " found";

    if (form == "object")
    {
        const auto keys = keysOf (expected);
        const auto actualKeys = keysOf (actual);
        for (size_t i = 0; i < std::max (keys.size(), actualKeys.size()); ++i)
        {
            const auto e = i < keys.size() ? keys[i] : "(none)";
            const auto a = i < actualKeys.size() ? actualKeys[i] : "(none)";
            if (e != a)
                return where + ": key " + std::to_string (i) + " is \"" + a + "\", expected \"" + e + "\"";
        }
        for (const auto& key : keys)
        {
            const juce::Identifier id (key);
            const auto d = jsonDifference (expected[id], actual[id], where + "." + key);
            if (!d.empty())
                return d;
        }
        return {};
    }

    if (form == "array")
    {
        const auto& e = *expected.getArray();
        const auto& a = *actual.getArray();
        if (e.size() != a.size())
            return where + ": " + std::to_string (a.size()) + " elements, expected " + std::to_string (e.size());
        for (int i = 0; i < e.size(); ++i)
        {
            const auto d = jsonDifference (e[i], a[i], where + "[" + std::to_string (i) + "]");
            if (!d.empty())
                return d;
        }
        return {};
    }

    const auto same = form == "null"      ? true
                      : form == "boolean" ? (bool)expected == (bool)actual
                      : form == "integer" ? (juce::int64)expected == (juce::int64)actual
                      : form == "real"    ? juce::JSON::toString (expected) == juce::JSON::toString (actual)
                                          : expected.toString() == actual.toString();
    if (!same)
        return where + ": " + juce::JSON::toString (actual, true).toStdString() + ", expected " +
               juce::JSON::toString (expected, true).toStdString();
    return {};
}

/** A golden document beside its generator, with each "<name>" placeholder replaced by the
    JSON text given for it. */
inline juce::var goldenDocument (const std::string& name, const std::map<std::string, std::string>& fills = {})
{
    // The data folder's parent is the tests' root.
    const auto path =
        std::filesystem::path (TAMBRELO_TEST_DATA_DIR).parent_path() / "performance" / "reports" / "golden" / name;
    std::ifstream in (path, std::ios::binary);
    std::string text{std::istreambuf_iterator<char> (in), std::istreambuf_iterator<char>()};
    EXPECT_FALSE (text.empty()) << path;

    for (const auto& [placeholder, value] : fills)
    {
        const auto quoted = "\"<" + placeholder + ">\"";
        const auto at = text.find (quoted);
        EXPECT_NE (at, std::string::npos) << placeholder;
        if (at != std::string::npos)
            text.replace (at, quoted.size(), value);
    }

    juce::var parsed;
    const auto result = juce::JSON::parse (juce::String::fromUTF8 (text.data(), (int)text.size()), parsed);
    EXPECT_TRUE (result.wasOk()) << result.getErrorMessage();
    return parsed;
}

/** A groove's decision log as the song plan block lists it, written out here member by member. */
template <typename Groove> std::string grooveDecisionsJson (const Groove& groove)
{
    std::string text = "[";
    for (const auto& d : groove.decisions)
        text += std::string (text.size() > 1 ? ", " : "") + "{\"candidate\": " + std::to_string (d.candidate) +
                ", \"onset\": " + std::to_string (d.onset) + ", \"action\": " + std::to_string (d.action) +
                ", \"reason\": " + juce::JSON::toString (juce::var (juce::String (d.reason))).toStdString() + "}";
    return text + "]";
}

inline std::string quotedJson (const std::string& text)
{
    return "\"" + text + "\"";
}

} // namespace quellmarks::live::test

// The value forms of the reports, the names of codes, the report file names beside the
// MIDI file and the store of a JSON report. Reals are pinned to the framework's own
// output for the widened float, not to a typed-out expansion.

#include "performance/reports/ReportValues.h"

#include "performance/OutputFile.h"
#include "performance/OutputTargets.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <limits>
#include <stdexcept>
#include <string>

using namespace quellmarks::live;

namespace
{
// Renders a value through the JUCE JSON writer with its single-line flag set, so that arrays and
// objects compare as one string, for example "[-5, 10]" rather than a spread layout.
std::string oneLine (const juce::var& v)
{
    return juce::JSON::toString (v, true).toStdString();
}

// Copies the path's UTF-8 form byte by byte into a std::string, because u8string() yields char8_t
// text that does not compare directly with the plain char literals of the cases.
std::string u8 (const std::filesystem::path& p)
{
    const auto s = p.u8string();
    return {s.begin(), s.end()};
}

// Gives the text of the std::runtime_error that storeJsonReport throws, or "written" when it
// returns normally; any other exception type passes through to the test.
std::string storeFailureOf (const juce::var& root, const std::filesystem::path& path)
{
    // Only std::runtime_error is caught here, so a store that failed with some other exception
    // would end the test rather than be read as a failure text.
    try
    {
        storeJsonReport (root, path, "Cannot write test report");
    }
    catch (const std::runtime_error& e)
    {
        return e.what();
    }
    return "written";
}
} // namespace

TEST (ReportValues, ValueForms)
{
    // The largest unsigned 64-bit value cannot be a signed 64-bit JSON number, so it must come
    // back as a string holding all twenty digits.
    const auto max = jsonInt64String (std::numeric_limits<uint64_t>::max());
    EXPECT_TRUE (max.isString());
    EXPECT_EQ (oneLine (max), "\"18446744073709551615\"");
    EXPECT_EQ (oneLine (jsonInt64String (0)), "\"0\"");
    EXPECT_EQ (oneLine (jsonInt64String (1'000'000)), "\"1000000\"");

    // Each byte becomes two lowercase digits with its leading zero kept, so 0x0F gives "0f"; four
    // bytes give eight characters and no bytes give the empty string.
    EXPECT_EQ (toLowerHex ({0x00, 0x0F, 0xA0, 0xFF}), "000fa0ff");
    EXPECT_EQ (toLowerHex ({}), "");

    // The range becomes a two-element array whose members are 64-bit integer vars; the extremes of
    // int64 below show that neither end is narrowed.
    const auto window = jsonTimeRange ({-5, 10});
    EXPECT_EQ (oneLine (window), "[-5, 10]");
    ASSERT_TRUE (window.isArray());
    EXPECT_TRUE ((*window.getArray())[0].isInt64());
    EXPECT_EQ (oneLine (jsonTimeRange ({INT64_MIN, INT64_MAX})), "[-9223372036854775808, 9223372036854775807]");

    // The integer form is signed 64-bit whatever the width it comes from.
    EXPECT_EQ (oneLine (jsonInteger (uint8_t{200})), "200");
    // Four thousand million is past the signed 32-bit range, yet it prints intact because the
    // integer form is 64-bit.
    EXPECT_EQ (oneLine (jsonInteger (uint32_t{4'000'000'000u})), "4000000000");
    // The largest unsigned 64-bit value wraps to -1 in the signed form; jsonInt64String, tested
    // above, is the form that keeps its digits.
    EXPECT_EQ (oneLine (jsonInteger (std::numeric_limits<uint64_t>::max())), "-1");
    EXPECT_EQ (oneLine (jsonInteger (int64_t{-3})), "-3");
}

TEST (ReportValues, MembersKeepTheirFirstPlace)
{
    // The new object starts with exactly one reference, the one held by this pointer.
    auto object = newJsonObject();
    EXPECT_EQ (object->getReferenceCount(), 1);

    // Setting "a" a second time replaces its value but leaves it in its first place, ahead of "b",
    // as the expected text shows.
    setJsonProperty (object, "a", 1);
    setJsonProperty (object, "b", 2);
    setJsonProperty (object, "a", 3);
    EXPECT_EQ (oneLine (jsonObjectValue (object)), "{\"a\": 3, \"b\": 2}");

    // A null and an empty name are the one empty identifier.
    setJsonProperty (object, nullptr, 4);
    // The null name and then the empty name write to one member, so only "" with the later value 5
    // appears, placed after "a" and "b".
    setJsonProperty (object, "", 5);
    EXPECT_EQ (oneLine (jsonObjectValue (object)), "{\"a\": 3, \"b\": 2, \"\": 5}");

    // Wrapping the object shares it rather than copying: the count rises to 2 and the var points
    // at the very same object.
    const auto shared = jsonObjectValue (object);
    EXPECT_EQ (object->getReferenceCount(), 2);
    EXPECT_EQ (shared.getDynamicObject(), object.get());
}

TEST (ReportValues, ObjectsAndArraysInOneGo)
{
    // "b" is given twice; the later hex value wins but the member keeps its first place, so "b" is
    // written before "a".
    const auto object =
        jsonObjectOf ({{"b", 1}, {"a", jsonText ("gr\xc3\xbc\xc3\x9f")}, {"b", jsonHex ({0xA0, 0x0F})}});
    EXPECT_EQ (oneLine (object), "{\"b\": \"a00f\", \"a\": \"gr\\u00fc\\u00df\"}");
    EXPECT_EQ (object["a"].toString().toStdString(), "gr\xc3\xbc\xc3\x9f");
    EXPECT_EQ (oneLine (jsonText ("")), "\"\"");

    const std::vector<int> values{3, -1};
    // Each element is mapped through the given function in order; an empty vector still gives the
    // empty array "[]".
    EXPECT_EQ (oneLine (jsonArray (values, [] (int v) { return jsonInteger (v); })), "[3, -1]");
    EXPECT_EQ (oneLine (jsonArray (std::vector<int>(), [] (int v) { return jsonInteger (v); })), "[]");

    // Ids stay integers as far as they can, and are never written as negative numbers.
    EXPECT_EQ (oneLine (jsonId (12)), "12");
    // The largest id that fits a signed 64-bit number stays a plain integer; one more, 2^63, would
    // turn negative, so it is written as a decimal string instead.
    EXPECT_EQ (oneLine (jsonId ((uint64_t{1} << 63) - 1)), "9223372036854775807");
    EXPECT_EQ (oneLine (jsonId (uint64_t{1} << 63)), "\"9223372036854775808\"");

    // A real is stored as a double even when it comes from a float.
    EXPECT_TRUE (jsonReal (0.5f).isDouble());
    // The stored double equals the float widened exactly, not the decimal 0.85 the float was
    // written from.
    EXPECT_EQ ((double)jsonReal (0.85f), static_cast<double> (0.85f));
}

TEST (ReportValues, CodeNames)
{
    // All 256 codes are checked: codes 0 to 4 have their own names and every code from 5 on gives
    // "invalid".
    const char* provenance[] = {"unknown", "provided", "fixture", "fallback", "host-block-first-stored-sample"};
    for (int code = 0; code <= 255; ++code)
        EXPECT_STREQ (provenanceName ((uint8_t)code), code < 5 ? provenance[code] : "invalid") << code;

    // Only 2 and 1 have names; 0 and every code from 3 to 255 give "Unknown".
    for (int code = 0; code <= 255; ++code)
        EXPECT_STREQ (triStateName ((uint8_t)code), code == 2 ? "Yes" : code == 1 ? "No" : "Unknown") << code;
}

TEST (ReportValues, ReportNamesBesideTheMidiFile)
{
    struct Case
    {
        const char* midi;
        const char* stem;
    };
    // Dots in a folder name or before the extension are kept: only a final ".mid" is taken off,
    // and a name without it is left whole.
    const Case cases[]{
        {"/tmp/out/x.mid", "/tmp/out/x"},
        {"/tmp/out.v2/x.mid", "/tmp/out.v2/x"},
        {"/tmp/out/x.y.mid", "/tmp/out/x.y"},
        {"/tmp/out/x", "/tmp/out/x"},
        {"/tmp/Gr\xc3\xbc\xc3\x9f"
         "e/lied.mid",
         "/tmp/Gr\xc3\xbc\xc3\x9f"
         "e/lied"},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.midi);
        // The JUCE file is built from the UTF-8 bytes, so the round trip back through u8 must give
        // exactly the same bytes, including the non-ASCII folder.
        const auto midi = toStreamPath (juce::File (juce::CharPointer_UTF8 (c.midi)));
        EXPECT_EQ (u8 (midi), c.midi);

        const auto stem = outputStem (midi);
        EXPECT_EQ (u8 (stem), c.stem);
        // Every suffix is appended to the stem as text, so the stem "x.y" gives "x.y.plan.json"
        // rather than having ".y" replaced.
        for (const auto* suffix : {".plan.json", ".performance.csv", ".diagnostics.csv", ".expected.csv"})
            EXPECT_EQ (u8 (reportPath (stem, suffix)), std::string (c.stem) + suffix);
    }

    // The analysis report takes a juce::File and follows the same stem rule, so "x.y.mid" becomes
    // "x.y.analysis.json".
    EXPECT_EQ (analysisReportFile (juce::File ("/tmp/out/x.mid")).getFullPathName(), "/tmp/out/x.analysis.json");
    EXPECT_EQ (analysisReportFile (juce::File ("/tmp/out.v2/x.y.mid")).getFullPathName(),
               "/tmp/out.v2/x.y.analysis.json");
}

TEST (ReportValues, StoresTheFrameworkLayoutAndOneLineFeed)
{
    test::ScratchFolder scratch;
    const auto path = scratch.path ("x.plan.json");
    // The old file is far longer than the report, so any of its 'x' bytes left after the store
    // would break the whole-file comparison below.
    test::putFile (path, std::string (4096, 'x')); // longer than the report that replaces it

    auto nested = newJsonObject();
    setJsonProperty (nested, "bytesHex", juce::String (toLowerHex ({0x00, 0x0F, 0xA0, 0xFF})));

    auto root = newJsonObject();
    setJsonProperty (root, "label", juce::String (juce::CharPointer_UTF8 ("drop \xc3\xa9")));
    setJsonProperty (root, "fingerprint", jsonInt64String (std::numeric_limits<uint64_t>::max()));
    setJsonProperty (root, "count", jsonInteger (uint16_t{1500}));
    setJsonProperty (root, "window", jsonTimeRange ({-5, 10}));
    // The float is widened before it is stored, which is why the expected text uses the
    // framework's own printing of that double.
    setJsonProperty (root, "confidence", static_cast<double> (0.85f));
    setJsonProperty (root, "fallback", true);
    setJsonProperty (root, "cluster", juce::var());
    setJsonProperty (root, "nested", jsonObjectValue (nested));
    setJsonProperty (root, "rows", juce::Array<juce::var>());

    storeJsonReport (jsonObjectValue (root), path, "Cannot write test report");

    // The float prints as the double nearest it, not as 0.85.
    const auto real = juce::JSON::toString (static_cast<double> (0.85f)).toStdString();
    EXPECT_NE (real, "0.85");

    // The expected layout: two-space indents, CR LF between lines, array members one per line, an
    // empty array kept as "[]", members in the order they were set and a single LF after the
    // closing brace.
    const std::string expected = "{\r\n"
                                 "  \"label\": \"drop \\u00e9\",\r\n"
                                 "  \"fingerprint\": \"18446744073709551615\",\r\n"
                                 "  \"count\": 1500,\r\n"
                                 "  \"window\": [\r\n"
                                 "    -5,\r\n"
                                 "    10\r\n"
                                 "  ],\r\n"
                                 "  \"confidence\": " +
                                 real +
                                 ",\r\n"
                                 "  \"fallback\": true,\r\n"
                                 "  \"cluster\": null,\r\n"
                                 "  \"nested\": {\r\n"
                                 "    \"bytesHex\": \"000fa0ff\"\r\n"
                                 "  },\r\n"
                                 "  \"rows\": []\r\n"
                                 "}\n";
    EXPECT_EQ (test::contentOf (path), expected);
}

TEST (ReportValues, UnwrittenReportsThrowTheirText)
{
    test::ScratchFolder scratch;
    auto root = newJsonObject();
    setJsonProperty (root, "a", 1);
    const auto tree = jsonObjectValue (root);

    // Each target that cannot be opened must throw the given text, and its witness file must keep
    // its content, so a failed store leaves the file beside it untouched.
    for (const auto& target : test::unopenableTargets (scratch))
    {
        SCOPED_TRACE (target.name);
        EXPECT_EQ (storeFailureOf (tree, target.path), "Cannot write test report");
        EXPECT_EQ (test::contentOf (target.witness), test::witnessContent);
    }

    // The helper throws std::runtime_error only when told the write failed.
    EXPECT_THROW (throwUnlessWritten (false, "Cannot write analysis report"), std::runtime_error);
    EXPECT_NO_THROW (throwUnlessWritten (true, "Cannot write analysis report"));

    // Systems without /dev/full cannot test a write that fails at close, so the last check is
    // skipped there.
    if (!std::filesystem::exists (test::fullDisk))
        GTEST_SKIP() << "no /dev/full";

    // The few bytes stay in the stream's buffer until it is closed.
    EXPECT_EQ (storeFailureOf (tree, test::fullDisk), "Cannot write test report");
}

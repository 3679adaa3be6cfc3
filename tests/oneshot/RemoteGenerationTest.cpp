// The remote client's pure side, without any network: which service addresses may receive
// the upload, the request's endpoint, headers and fields, and how an answer's bytes are
// read: bounds, text, sanitising, JSON depth, error details and the MIDI check.

#include "oneshot/RemoteGeneration.h"
#include "golden/RemoteGoldens.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

using namespace quellmarks::live::oneshot;
using quellmarks::live::ControlValues;
using quellmarks::live::HostMusicalContext;

namespace
{
juce::MemoryInputStream streamOf (const std::string& bytes)
{
    return juce::MemoryInputStream (bytes.data(), bytes.size(), true);
}

juce::String smallMidiBase64()
{
    return remote_golden::smallMidiBase64;
}

juce::MemoryBlock smallMidi()
{
    return {remote_golden::smallMidi, sizeof remote_golden::smallMidi};
}
} // namespace

TEST (RemoteServiceAddress, HttpsAnywhereHttpOnlyToLoopbackAndNoUserInfo)
{
    struct Case
    {
        const char* address;
        bool allowed;
    };

    const Case cases[]{
        {"https://generate.example.com", true},
        {"https://generate.example.com:8443/v2/", true},
        {"HTTPS://Generate.Example.com", true},
        {"https://10.1.2.3", true},
        {"https://[2001:db8::1]:443/x", true},
        {"http://127.0.0.1:8080", true},
        {"http://127.255.3.4/prefix//", true},
        {"http://localhost:9000", true},
        {"http://LocalHost", true},
        {"http://[::1]:8000/", true},
        {"http://127.0.0.1?x=1", true},
        {"http://generate.example.com", false},
        {"http://10.0.0.1:8080", false},
        {"http://128.0.0.1", false},
        {"http://0177.0.0.1", false}, // octal to some resolvers
        {"http://127.1", false},      // a short form: not judged, not allowed
        {"http://127.0.0.1.example.com", false},
        {"http://localhost.example.com", false},
        {"http://[::2]", false},
        {"http://[::ffff:127.0.0.1]", false},
        {"file:///etc/passwd", false},
        {"ftp://127.0.0.1/", false},
        {"ws://127.0.0.1/", false},
        {"https://user@generate.example.com", false},
        {"https://user:secret@generate.example.com/", false},
        {"http://evil.example.com@127.0.0.1/", false},
        {"http://127.0.0.1@evil.example.com/", false},
        {"http://127.0.0.1\\@evil.example.com/", false},
        {"http://127.0.0.1\\.evil.example.com/", false},
        {"http://127.0.0.1%2f@evil.example.com", false},
        {"http://127.0.0.1:80:80", false},
        {"http://127.0.0.1:99999", false},
        {"http://127.0.0.1:8o", false},
        {"http:// 127.0.0.1", false},
        {"http://127.0.0.1/a b", false},
        {"http://127.0.0.1/\r\nHost: evil", false},
        {"https://", false},
        {"https:///path", false},
        {"https://[]/", false},
        {"https//generate.example.com", false},
        {"generate.example.com", false},
        {"", false},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.address);
        EXPECT_EQ (isAllowedServiceAddress (juce::String::fromUTF8 (c.address)), c.allowed);
    }
}

TEST (RemoteServiceAddress, EndpointHeadersAndTokens)
{
    EXPECT_EQ (buildApiEndpoint ("https://gen.example.com"), "https://gen.example.com/api/generate-midi");
    EXPECT_EQ (buildApiEndpoint ("http://127.0.0.1:81/prefix//"), "http://127.0.0.1:81/prefix/api/generate-midi");
    EXPECT_EQ (buildApiEndpoint (""), "/api/generate-midi");

    EXPECT_EQ (buildApiHeaders (""), "X-Quellmarks-Client: vornask-vst-beta\n");
    EXPECT_EQ (buildApiHeaders ("abc.DEF-123_~+/="),
               "X-Quellmarks-Client: vornask-vst-beta\nAuthorization: Bearer abc.DEF-123_~+/=\n");

    // A token that would split or bend its header line is refused.
    for (const auto* token : {"", "abc.DEF-123_~+/=", "x"})
        EXPECT_TRUE (isUsableAccessToken (token)) << token;
    for (const auto* token : {"a b", "abc\r\nX-Other: 1", "abc\n", "tab\there", "caf\xc3\xa9"})
        EXPECT_FALSE (isUsableAccessToken (juce::String::fromUTF8 (token))) << token;
}

TEST (RemoteRequestFields, ControlsHeldToTheScaleAndTimingOnlyWhenGiven)
{
    using Fields = std::vector<ApiFormField>;
    const Fields controlFields{
        {"style", "soul funk?"},     {"break_sensitivity", "10.0"},    {"build_sensitivity", "0.0"},
        {"drop_sensitivity", "5.0"}, {"percussion_creativity", "3.3"}, {"stability", "0.0"},
        {"fill_frequency", "10.0"},  {"control_scale", "10"},
    };
    const ControlValues controls{12.0f, -1.0f, 5.0f, 3.3f, 0.0f, 10.0f};

    struct Case
    {
        const char* name;
        HostMusicalContext context;
        Fields timing;
    };

    const Case cases[]{
        {"tempo and metre", {true, 127.5, true, 3, 4}, {{"bpm", "127.50"}, {"timeSignature", "3/4"}}},
        {"neither", {}, {}},
        {"tempo only", {true, 128.0, false, 0, 0}, {{"bpm", "128.00"}}},
        {"metre only", {false, 0.0, true, 6, 8}, {{"timeSignature", "6/8"}}},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto expected = controlFields;
        expected.insert (expected.end(), c.timing.begin(), c.timing.end());
        EXPECT_EQ (buildApiFormFields ("soul funk?", controls, c.context), expected);
    }
}

TEST (RemoteAnswerText, InvalidUtf8ControlsSecretsAndTheCut)
{
    // Each byte outside a valid sequence, and each NUL, reads as U+FFFD.
    const std::string mixed = std::string ("a\xc3\xa9") + '\0' + "\xff\xc3(\xed\xa0\x80\xf0\x9f\x8e\xb5z";
    EXPECT_EQ (answerText (mixed.data(), mixed.size()),
               juce::String::fromUTF8 ("a\xc3\xa9\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd(\xef\xbf\xbd\xef\xbf\xbd\xef\xbf"
                                       "\xbd\xf0\x9f\x8e\xb5z"));
    EXPECT_EQ (answerText ("", 0), "");

    EXPECT_EQ (sanitizeServerText ("line one\nline two\r\t\x7f end", {}), "line one line two    end");
    EXPECT_EQ (sanitizeServerText (juce::String::fromUTF8 ("c1\xc2\x85"
                                                           "c1"),
                                   {}),
               "c1 c1");

    // The secret is replaced wherever it stands, also across the cut.
    const juce::String secret ("tok-42");
    EXPECT_EQ (sanitizeServerText ("Bearer tok-42 echoed, tok-42 again", secret), "Bearer *** echoed, *** again");

    const auto longText = juce::String::repeatedString ("x", 497) + "tok-42" + juce::String::repeatedString ("y", 50);
    EXPECT_EQ (sanitizeServerText (longText, secret), juce::String::repeatedString ("x", 497) + "***");
    EXPECT_EQ (sanitizeServerText (juce::String::repeatedString ("z", 501), {}).length(), 500);
    EXPECT_EQ (
        sanitizeServerText (juce::String::fromUTF8 ("\xc3\xa9") + juce::String::repeatedString ("z", 600), {}).length(),
        500); // characters, not bytes
}

TEST (RemoteAnswerJson, DeepNestingIsRefusedWithoutRecursing)
{
    const auto nested = [] (int depth, const char* open, const char* close)
    { return juce::String::repeatedString (open, depth) + juce::String::repeatedString (close, depth); };

    EXPECT_TRUE (parseApiJson (nested (100, "[", "]")).isArray());
    EXPECT_TRUE (parseApiJson ("{\"a\":" + nested (100, "[", "]") + "}").isObject());
    EXPECT_TRUE (parseApiJson (nested (200, "[", "]")).isVoid());

    // Deep enough to overflow the stack if it reached the parser.
    EXPECT_TRUE (parseApiJson (juce::String::repeatedString ("[", 1 << 20)).isVoid());
    EXPECT_TRUE (parseApiJson (juce::String::repeatedString ("{\"a\":", 1 << 18)).isVoid());

    // Brackets inside strings, either quote, with escapes, do not count.
    const auto inString = "{\"detail\":\"" + juce::String::repeatedString ("[", 500) + "\\\"\",\"x\":'" +
                          juce::String::repeatedString ("{", 500) + "\\''}";
    const auto parsed = parseApiJson (inString);
    ASSERT_TRUE (parsed.isObject());
    EXPECT_EQ (parsed.getProperty ("detail", {}).toString(), juce::String::repeatedString ("[", 500) + "\"");
}

TEST (RemoteAnswerJson, NumbersTooLongForTheParsersIntegerAreRefused)
{
    // The parser gathers a number's digits in a 64-bit integer before it sees a '.'.
    EXPECT_EQ (parseApiJson (R"({"bpm":999999999999999999})").getProperty ("bpm", {}).toString(), "999999999999999999");
    EXPECT_EQ (parseApiJson (R"({"bpm":-120.25})").getProperty ("bpm", {}).toString(), "-120.25");
    EXPECT_TRUE (parseApiJson (R"({"bpm":6666666666666666666})").isVoid());
    EXPECT_TRUE (parseApiJson (R"({"bpm":1234567890123456789.5})").isVoid());

    // An exponent is read into 32 bits.
    EXPECT_EQ (parseApiJson (R"({"bpm":1.2e+1})").getProperty ("bpm", {}).toString(), "12.0");
    EXPECT_FALSE (parseApiJson (R"({"bpm":1E-123456789})").isVoid());
    for (const auto* tooLong : {R"({"bpm":1e5555555555})", R"({"bpm":1.5E+5555555555})", R"({"bpm":2e-5555555555})"})
        EXPECT_TRUE (parseApiJson (tooLong).isVoid()) << tooLong;

    // Digits inside strings are text.
    const auto digits = juce::String::repeatedString ("7", 40);
    EXPECT_EQ (parseApiJson ("{\"detail\":\"" + digits + "\"}").getProperty ("detail", {}).toString(), digits);
}

TEST (RemoteAnswerJson, ErrorDetail)
{
    struct Case
    {
        const char* body;
        const char* detail;
    };

    const Case cases[]{
        {R"({"detail":"file too short"})", "file too short"},
        {R"({"detail":{"message":"bad file","code":3}})", "bad file"},
        {R"({"detail":{"message":7}})", ""},
        {R"({"detail":[{"msg":"x"}]})", ""},
        {R"({"detail":12})", ""},
        {R"({"message":"top level is not read"})", ""},
        {R"(["detail"])", ""},
        {"plain text", ""},
        {"", ""},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.body);
        EXPECT_EQ (extractApiErrorDetail (c.body), c.detail);
    }
}

TEST (RemoteAnswerMidi, OnlyStrictBase64OfAStandardMidiFile)
{
    const auto decoded = decodeApiMidi (smallMidiBase64());
    ASSERT_TRUE (decoded.has_value());
    EXPECT_EQ (*decoded, smallMidi());

    for (const auto* refused : {remote_golden::smallMidiBase64WithBlank, remote_golden::smallMidiBase64WithLineFeed,
                                remote_golden::notMidiBase64, remote_golden::shortHeaderBase64, "TVRoZA==", "TVRo",
                                "TVRoZAAAAAYAAAABA8BNVHJrAAAAFAD/UQMHoSAAmSRkg2CJJAAA/y8", "=TVR", "5", "[Array]"})
    {
        SCOPED_TRACE (refused);
        EXPECT_FALSE (decodeApiMidi (refused).has_value());
    }
}

TEST (RemoteAnswerReading, BoundsAndOutcomesOfOneAnswer)
{
    const juce::String secret ("s3cret");
    const auto ok = std::string (R"({"base64_midi":")") + remote_golden::smallMidiBase64 + R"(","bpm":120})";
    const auto max = maxApiAnswerBytes;

    struct Case
    {
        const char* name;
        int status;
        bool stream;
        std::string body;
        size_t limit;
        bool answered; // the "API response: HTTP" line comes first
        std::vector<juce::String> lines;
        juce::String failure;
        juce::String bpm;
    };

    const Case cases[]{
        {"MIDI with bpm", 200, true, ok, max, true, {}, {}, "120"},
        {"MIDI at exactly the limit", 201, true, ok, ok.size(), true, {}, {}, "120"},
        {"one byte over the limit",
         200,
         true,
         ok,
         ok.size() - 1,
         false,
         {"API response too large."},
         apiText::couldNotGenerate,
         {}},
        {"no stream, no status",
         0,
         false,
         {},
         max,
         false,
         {"API connection failed before HTTP status was available."},
         apiText::couldNotConnect,
         {}},
        {"no stream after a status",
         502,
         false,
         {},
         max,
         false,
         {"API connection failed. HTTP 502."},
         apiText::couldNotConnect,
         {}},
        {"a stream without a status",
         0,
         true,
         ok,
         max,
         false,
         {"API connection failed before HTTP status was available."},
         apiText::couldNotConnect,
         {}},
        {"an error echoing the secret",
         401,
         true,
         "bad token s3cret\n",
         max,
         true,
         {"API error detail: bad token *** "},
         apiText::couldNotGenerate,
         {}},
        {"a redirect is an error", 302, true, "", max, true, {"API error detail: "}, apiText::couldNotGenerate, {}},
        {"an array is not an object",
         200,
         true,
         "[1]",
         max,
         true,
         {"API response parse failed: [1]"},
         apiText::couldNotGenerate,
         {}},
        {"base64_midi not text",
         200,
         true,
         R"({"base64_midi":5})",
         max,
         true,
         {apiText::midiWriteFailed},
         apiText::couldNotPrepareMidi,
         {}},
        {"bpm of the secret, with a line feed",
         200,
         true,
         std::string (R"({"base64_midi":")") + remote_golden::smallMidiBase64 + R"(","bpm":"s3cret\n"})",
         max,
         true,
         {},
         {},
         "*** "},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto in = streamOf (c.body);
        const auto reading = readApiAnswer (c.status, c.stream ? &in : nullptr, secret, c.limit);

        std::vector<juce::String> expected;
        if (c.answered)
            expected.push_back ("API response: HTTP " + juce::String (c.status) +
                                ", responseBytes=" + juce::String ((int)c.body.size()));
        expected.insert (expected.end(), c.lines.begin(), c.lines.end());

        EXPECT_EQ (reading.logLines, expected);
        EXPECT_EQ (reading.failure, c.failure);
        EXPECT_EQ (reading.bpmText, c.bpm);
        EXPECT_EQ (reading.succeeded(), c.failure.isEmpty());

        if (reading.succeeded())
        {
            EXPECT_EQ (reading.midi, smallMidi());
        }
    }
}

TEST (RemoteAnswerReading, ReadsAtMostOneByteOverTheLimit)
{
    struct CountingStream : juce::InputStream
    {
        juce::int64 handed = 0;
        juce::int64 getTotalLength() override { return -1; }
        bool isExhausted() override { return false; }
        int read (void* destination, int bytes) override
        {
            std::memset (destination, 'x', static_cast<size_t> (bytes));
            handed += bytes;
            return bytes;
        }
        juce::int64 getPosition() override { return handed; }
        bool setPosition (juce::int64) override { return false; }
    } endless;

    EXPECT_FALSE (readBoundedAnswer (endless, maxApiAnswerBytes).has_value());
    EXPECT_EQ (endless.handed, static_cast<juce::int64> (maxApiAnswerBytes) + 1);
}

// The remote generation client on a real processor against a server of the test's own on
// 127.0.0.1: what the service receives, every kind of answer and what it comes to, the
// refusals before any connection, cancels, and where the access token never goes.

#include "oneshot/RemoteGeneration.h"
#include "oneshot/golden/RemoteGoldens.h"
#include "support/LoopbackHttpServer.h"
#include "support/MidoDump.h"
#include "support/OneShotJobFixture.h"
#include "support/ProcessorTestAccess.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

using namespace oneshot_test;
using tambrelo::test::HttpAnswer;
using tambrelo::test::HttpRequest;
using tambrelo::test::LoopbackHttpServer;
using TrailStatus = JobTrail::Status;
using Context = Processor::HostMusicalContext;
using Lines = std::vector<juce::String>;

namespace
{
constexpr const char* proxyVariables[] = {"http_proxy", "HTTP_PROXY", "https_proxy", "HTTPS_PROXY",
                                          "all_proxy",  "ALL_PROXY",  "no_proxy",    "NO_PROXY"};

const char* const couldNotConnect = "Could not connect. Please try again.";
const char* const couldNotGenerate = "Could not generate MIDI. Please try again.";
const char* const couldNotPrepare = "Could not prepare MIDI file. Please try again.";
const char* const writeFailed = "Failed writing temp MIDI file from API response.";
const char* const noStatus = "API connection failed before HTTP status was available.";
const char* const cancelledLine = "API job cancelled during upload.";
const char* const refusedLine = "API job refused: service address must use https.";

std::string midiAnswer (const std::string& base64, const std::string& more = {})
{
    return R"({"base64_midi":")" + base64 + "\"" + more + "}";
}

HttpAnswer answer (int status, std::string body, const char* reason = "OK")
{
    HttpAnswer a;
    a.status = status;
    a.reason = reason;
    a.body = std::move (body);
    a.headers = {{"Content-Type", "application/json"}};
    return a;
}

/** One part of a multipart/form-data body. */
struct FormPart
{
    std::string name;
    std::optional<std::string> filename;
    std::string contentType;
    std::string body;
};

std::string quotedAfter (const std::string& text, const std::string& key)
{
    const auto at = text.find (key + "=\"");

    if (at == std::string::npos)
        return {};

    const auto start = at + key.size() + 2;
    return text.substr (start, text.find ('"', start) - start);
}

/** The parts in their order; empty when the body is not the multipart body its header
    announces. */
std::vector<FormPart> formParts (const HttpRequest& request)
{
    const auto type = request.header ("content-type").value_or ("");
    const auto marker = type.find ("boundary=");

    if (type.rfind ("multipart/form-data;", 0) != 0 || marker == std::string::npos)
        return {};

    const auto delimiter = "\r\n--" + type.substr (marker + 9);
    const auto body = "\r\n" + request.body;
    std::vector<FormPart> parts;

    for (auto at = body.find (delimiter); at != std::string::npos;)
    {
        const auto start = at + delimiter.size();

        if (body.compare (start, 4, "--\r\n") == 0 && start + 4 == body.size())
            return parts;

        const auto next = body.find (delimiter, start);
        const auto headEnd = body.find ("\r\n\r\n", start);

        if (next == std::string::npos || headEnd == std::string::npos || headEnd > next ||
            body.compare (start, 2, "\r\n") != 0)
            return {};

        FormPart part;
        std::istringstream head (body.substr (start + 2, headEnd - start - 2));

        for (std::string line; std::getline (head, line);)
        {
            if (!line.empty() && line.back() == '\r')
                line.pop_back();

            if (line.rfind ("Content-Disposition: form-data;", 0) == 0)
            {
                part.name = quotedAfter (line, "name");

                if (line.find ("filename=\"") != std::string::npos)
                    part.filename = quotedAfter (line, "filename");
            }
            else if (line.rfind ("Content-Type: ", 0) == 0)
            {
                part.contentType = line.substr (14);
            }
        }

        part.body = body.substr (headEnd + 4, next - headEnd - 4);
        parts.push_back (std::move (part));
        at = next;
    }

    return {};
}

std::string bytesOf (const juce::File& file)
{
    juce::MemoryBlock data;
    file.loadFileAsData (data);
    return {static_cast<const char*> (data.getData()), data.getSize()};
}

/** Waits until the predicate holds; false after the patience. */
template <typename Predicate>
bool waitFor (Predicate&& holds, std::chrono::seconds patience = std::chrono::seconds (20))
{
    const auto until = std::chrono::steady_clock::now() + patience;

    while (!holds())
    {
        if (std::chrono::steady_clock::now() > until)
            return false;

        std::this_thread::sleep_for (std::chrono::milliseconds (5));
    }

    return true;
}

class RemoteGenerationJob : public OneShotJobFixture
{
protected:
    void SetUp() override
    {
        OneShotJobFixture::SetUp();

        // Only the test's own server may be reached: no proxy in between.
        for (const auto* name : proxyVariables)
        {
            if (const char* value = std::getenv (name))
                savedProxies.emplace_back (name, value);

            unsetenv (name);
        }
    }

    void TearDown() override
    {
        for (const auto& [name, value] : savedProxies)
            setenv (name.c_str(), value.c_str(), 1);

        OneShotJobFixture::TearDown();
    }

    /** A capture file of this many bytes; the client sends it as it is. */
    juce::File captureWav (size_t bytes = 3000) const
    {
        juce::MemoryBlock data (bytes);

        for (size_t i = 0; i < bytes; ++i)
            data[i] = static_cast<char> ((i * 7 + 3) & 0xff);

        const auto file = root.getChildFile ("quellmarks_capture_take1.wav");
        EXPECT_TRUE (file.replaceWithData (data.getData(), data.getSize()));
        return file;
    }

    static Processor::RemoteGenerationArguments arguments (const juce::File& wav, JobTrail& trail,
                                                           bool regenerate = false, int timeoutMs = 20000)
    {
        Processor::RemoteGenerationArguments a;
        a.wav = wav;
        a.style = "rockpop";
        a.regenerate = regenerate;
        a.connectionTimeoutMs = timeoutMs;
        a.observer = trail.observer();
        return a;
    }

    static void run (Processor& p, Processor::RemoteGenerationArguments a)
    {
        ASSERT_TRUE (p.startRemoteGenerationJob (std::move (a)));
        ASSERT_TRUE (finishJob (p));
    }

    /** The log's messages from the index on. */
    static Lines loggedSince (size_t from)
    {
        const auto all = logMessages();
        return from < all.size() ? Lines (all.begin() + static_cast<long> (from), all.end()) : Lines();
    }

    std::vector<std::pair<std::string, std::string>> savedProxies;
};
} // namespace

TEST_F (RemoteGenerationJob, TheServiceReceivesThePostWithItsFieldsFileAndHeaders)
{
    using Fields = std::vector<std::pair<std::string, std::string>>;

    struct Case
    {
        const char* name;
        const char* prefix;
        const char* token;
        Context context;
        const char* target;
        Fields timing;
    };

    const Case cases[]{
        {"a token, a prefix ending in two slashes, tempo and metre",
         "/prefix//",
         "tok-1.A_b~+/=",
         {true, 127.5, true, 3, 4},
         "/prefix/api/generate-midi",
         {{"bpm", "127.50"}, {"timeSignature", "3/4"}}},
        {"no token, no prefix, no host timing", "", "", {}, "/api/generate-midi", {}},
        {"a tempo without metre", "/", "", {true, 90.0, false, 0, 0}, "/api/generate-midi", {{"bpm", "90.00"}}},
    };

    const auto wav = captureWav();

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        LoopbackHttpServer server (answer (200, midiAnswer (remote_golden::smallMidiBase64)),
                                   std::chrono::seconds (30));
        Processor p;
        ASSERT_TRUE (p.setRemoteService (server.address() + c.prefix, c.token));

        JobTrail trail;
        auto job = arguments (wav, trail);
        job.style = "soulfunk";
        job.context = c.context;
        job.controls.breakSensitivity = 12.0f;
        job.controls.buildSensitivity = -1.0f;
        job.controls.dropSensitivity = 5.0f;
        job.controls.creativity = 3.3f;
        job.controls.stability = 0.0f;
        job.controls.fillFrequency = 10.0f;
        run (p, std::move (job));
        EXPECT_EQ (p.getStatusCode(), 6);

        const auto requests = server.requests();
        ASSERT_EQ (requests.size(), 1u);
        const auto& request = requests[0];
        EXPECT_TRUE (request.complete);
        EXPECT_EQ (request.method, "POST");
        EXPECT_EQ (request.target, c.target);
        EXPECT_EQ (request.header ("x-quellmarks-client"), "vornask-vst-beta");

        if (*c.token != '\0')
        {
            EXPECT_EQ (request.header ("authorization"), std::string ("Bearer ") + c.token);
        }
        else
        {
            EXPECT_FALSE (request.header ("authorization").has_value());
        }

        Fields expected{
            {"style", "soulfunk"},       {"break_sensitivity", "10.0"},    {"build_sensitivity", "0.0"},
            {"drop_sensitivity", "5.0"}, {"percussion_creativity", "3.3"}, {"stability", "0.0"},
            {"fill_frequency", "10.0"},  {"control_scale", "10"},
        };
        expected.insert (expected.end(), c.timing.begin(), c.timing.end());

        const auto parts = formParts (request);
        ASSERT_EQ (parts.size(), expected.size() + 1);
        Fields sent;

        for (size_t i = 0; i + 1 < parts.size(); ++i)
        {
            sent.emplace_back (parts[i].name, parts[i].body);
            EXPECT_FALSE (parts[i].filename.has_value()) << parts[i].name;
        }

        EXPECT_EQ (sent, expected);

        const auto& file = parts.back();
        EXPECT_EQ (file.name, "file");
        EXPECT_EQ (file.filename, wav.getFileName().toStdString());
        EXPECT_EQ (file.contentType, "audio/wav");
        EXPECT_EQ (file.body, bytesOf (wav));
    }
}

TEST_F (RemoteGenerationJob, EachAnswerComesToItsLogLinesStatusAndFile)
{
    struct Case
    {
        const char* name;
        HttpAnswer answer;
        bool regenerate = false;
        const char* bpm = nullptr; // the success line's bpm text; nullptr: a failure
        Lines lines;               // after the "API response" line, when one comes
        bool answeredLine = true;
        TrailStatus status{0, {}}; // code 0: the status stays as it was
        int timeoutMs = 20000;
        size_t wavBytes = 3000;
        bool cancelMidUpload = false;
        bool serverClosed = false;
    };

    const std::string b64 = remote_golden::smallMidiBase64;
    auto slowReader = answer (200, midiAnswer (b64));
    slowReader.readChunk = 4096;
    slowReader.readPause = std::chrono::milliseconds (10);
    HttpAnswer silent;
    silent.kind = HttpAnswer::Kind::hold;
    auto redirect = answer (302, "moved", "Found");
    redirect.headers.emplace_back ("Location", "/elsewhere");
    std::string errorText;

    for (int i = 0; i < 600; ++i)
        errorText += i % 100 == 99 ? '\n' : static_cast<char> ('a' + i % 26);

    auto errorShown = juce::String (errorText.substr (0, 500)).replaceCharacter ('\n', ' ');

    const Case cases[]{
        {.name = "200 with MIDI and bpm",
         .answer = answer (200, midiAnswer (b64, R"(,"bpm":120)")),
         .bpm = "120",
         .status = {6, "MIDI ready at 120 BPM. Hold and drag into your DAW."}},
        {.name = "200 with MIDI, no bpm",
         .answer = answer (200, midiAnswer (b64)),
         .bpm = "",
         .status = {6, "MIDI ready. Hold and drag into your DAW."}},
        {.name = "regenerating, a bpm text",
         .answer = answer (201, midiAnswer (b64, R"(,"bpm":"97.5")")),
         .regenerate = true,
         .bpm = "97.5",
         .status = {6, "MIDI regenerated at 97.5 BPM. Hold and drag into your DAW."}},
        {.name = "regenerating, no bpm",
         .answer = answer (200, midiAnswer (b64)),
         .regenerate = true,
         .bpm = "",
         .status = {6, "MIDI regenerated. Hold and drag into your DAW."}},
        {.name = "an empty base64_midi",
         .answer = answer (200, midiAnswer ("", R"(,"bpm":120)")),
         .lines = {"API response did not include base64_midi."},
         .status = {7, couldNotGenerate}},
        {.name = "Base64 with a blank",
         .answer = answer (200, midiAnswer (remote_golden::smallMidiBase64WithBlank)),
         .lines = {writeFailed},
         .status = {7, couldNotPrepare}},
        {.name = "Base64 with a line feed",
         .answer = answer (200, midiAnswer (b64.substr (0, 8) + "\\n" + b64.substr (8))),
         .lines = {writeFailed},
         .status = {7, couldNotPrepare}},
        {.name = "Base64 of bytes that are no MIDI file",
         .answer = answer (200, midiAnswer (remote_golden::notMidiBase64)),
         .lines = {writeFailed},
         .status = {7, couldNotPrepare}},
        {.name = "422 with detail.message",
         .answer = answer (422, R"({"detail":{"message":"bad file"}})", "Unprocessable Content"),
         .lines = {"API error detail: bad file"},
         .status = {7, couldNotGenerate}},
        {.name = "500 with 600 characters of text and line feeds",
         .answer = answer (500, errorText, "Internal Server Error"),
         .lines = {"API error detail: " + errorShown},
         .status = {7, couldNotGenerate}},
        {.name = "200 that is not JSON",
         .answer = answer (200, "<html>busy</html>"),
         .lines = {"API response parse failed: <html>busy</html>"},
         .status = {7, couldNotGenerate}},
        {.name = "302 is not followed",
         .answer = redirect,
         .lines = {"API error detail: moved"},
         .status = {7, couldNotGenerate}},
        {.name = "an answer one byte over 16 MiB",
         .answer = answer (200, std::string (quellmarks::live::oneshot::maxApiAnswerBytes + 1, 'x')),
         .lines = {"API response too large."},
         .answeredLine = false,
         .status = {7, couldNotGenerate}},
        {.name = "no answer within the time-out",
         .answer = silent,
         .lines = {noStatus},
         .answeredLine = false,
         .status = {7, couldNotConnect},
         .timeoutMs = 1000},
        {.name = "nobody listening",
         .answer = answer (200, midiAnswer (b64)),
         .lines = {noStatus},
         .answeredLine = false,
         .status = {7, couldNotConnect},
         .serverClosed = true},
        {.name = "cancel during a slow upload",
         .answer = slowReader,
         .lines = {cancelledLine},
         .answeredLine = false,
         .wavBytes = size_t{16} << 20,
         .cancelMidUpload = true},
    };

    Processor p;
    juce::File published;
    juce::String publishedBytes;

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto wav = captureWav (c.wavBytes);
        LoopbackHttpServer server (c.answer, std::chrono::seconds (60));
        ASSERT_TRUE (p.setRemoteService (server.address(), "tok"));

        if (c.serverClosed)
            server.stop();

        const auto statusBefore = TrailStatus{p.getStatusCode(), p.getStatusMessage()};
        const auto logged = logMessages().size();
        JobTrail trail;
        ASSERT_TRUE (p.startRemoteGenerationJob (arguments (wav, trail, c.regenerate, c.timeoutMs)));

        if (c.cancelMidUpload)
        {
            // Well inside the upload: most of the body is still to come.
            EXPECT_TRUE (waitFor ([&] { return server.bodyBytesSeen() > (size_t{256} << 10); }));
            ProcessorTestAccess::raiseJobCancelFlag (p);
        }

        ASSERT_TRUE (finishJob (p));
        ProcessorTestAccess::clearJobCancelFlag (p);

        Lines expected;

        if (c.answeredLine)
            expected.push_back ("API response: HTTP " + juce::String (c.answer.status) +
                                ", responseBytes=" + juce::String (static_cast<juce::int64> (c.answer.body.size())));

        expected.insert (expected.end(), c.lines.begin(), c.lines.end());
        const auto midi = ProcessorTestAccess::midiFile (p);

        if (c.bpm != nullptr)
        {
            // Within one second the new file takes the previous one's name and place.
            published = midi;
            expected.push_back ("API job succeeded: midi=" + midi.getFileName() +
                                ", bytes=" + juce::String (static_cast<int> (sizeof remote_golden::smallMidi)) +
                                (*c.bpm != '\0' ? ", bpm=" + juce::String (c.bpm) : juce::String()));

            // The file as the service sent it, read back by mido, and the only one left.
            EXPECT_EQ (bytesOf (midi), std::string (reinterpret_cast<const char*> (remote_golden::smallMidi),
                                                    sizeof remote_golden::smallMidi));
            EXPECT_EQ (tambrelo::test::midoDumpOf (midi), remote_golden::smallMidiDump);
            EXPECT_EQ (oneShotFiles(), juce::Array<juce::File>{midi});
        }
        else
        {
            // A failure keeps the file published before it.
            EXPECT_EQ (midi, published);
            EXPECT_TRUE (published.existsAsFile());
            EXPECT_EQ (oneShotFiles(), juce::Array<juce::File>{published});
        }

        EXPECT_EQ (trail.lines(), expected);
        EXPECT_EQ (loggedSince (logged), expected);

        if (c.status.code == 0)
        {
            EXPECT_TRUE (trail.statuses().empty());
            EXPECT_EQ ((TrailStatus{p.getStatusCode(), p.getStatusMessage()}), statusBefore);
        }
        else
        {
            EXPECT_EQ (trail.statuses(), std::vector<TrailStatus>{c.status});
            EXPECT_EQ ((TrailStatus{p.getStatusCode(), p.getStatusMessage()}), c.status);
        }

        // One connection at most: nothing is retried and no redirect followed.
        EXPECT_EQ (server.connections(), c.serverClosed ? 0u : 1u);
    }
}

TEST_F (RemoteGenerationJob, RefusalsBeforeAnyConnection)
{
    LoopbackHttpServer server (answer (200, midiAnswer (remote_golden::smallMidiBase64)), std::chrono::seconds (30));
    const auto port = juce::String (server.port());
    const auto wav = captureWav();
    const auto folder = root.getChildFile ("a-folder.wav");
    ASSERT_TRUE (folder.createDirectory());

    struct Case
    {
        const char* name;
        juce::String address;
        juce::File wav;
        const char* line;
        const char* status;
    };

    const Case cases[]{
        {"no WAV file", "http://127.0.0.1:" + port, root.getChildFile ("missing.wav"),
         "API job failed before upload: temp WAV missing.", "Could not prepare captured audio. Please scan again."},
        {"a folder for the WAV", "http://127.0.0.1:" + port, folder, "API job failed before upload: temp WAV missing.",
         "Could not prepare captured audio. Please scan again."},
        {"no WAV path", "http://127.0.0.1:" + port, juce::File(), "API job failed before upload: temp WAV missing.",
         "Could not prepare captured audio. Please scan again."},
        {"no address", "", wav, refusedLine, couldNotConnect},
        {"ftp", "ftp://127.0.0.1:" + port, wav, refusedLine, couldNotConnect},
        {"file", "file://" + wav.getFullPathName(), wav, refusedLine, couldNotConnect},
        {"user-info", "http://user:pass@127.0.0.1:" + port, wav, refusedLine, couldNotConnect},
        {"http to another host", "http://generate.invalid:" + port, wav, refusedLine, couldNotConnect},
    };

    Processor p;

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        ASSERT_TRUE (p.setRemoteService (c.address, "tok"));
        JobTrail trail;
        run (p, arguments (c.wav, trail));

        EXPECT_EQ (trail.lines(), Lines{c.line});
        EXPECT_EQ (trail.statuses(), (std::vector<TrailStatus>{{7, c.status}}));
        EXPECT_EQ (ProcessorTestAccess::midiFile (p), juce::File());
    }

    EXPECT_EQ (server.connections(), 0u);
}

TEST_F (RemoteGenerationJob, TheTokenTravelsOnlyInItsHeader)
{
    const juce::String token ("tok-SECRET-77");
    const auto wav = captureWav();
    const auto echo = "unknown credentials: Authorization: Bearer " + token.toStdString() + "\r\n";

    struct Case
    {
        const char* name;
        HttpAnswer answer;
        TrailStatus status;
    };

    const Case cases[]{
        {"an error echoing the header", answer (401, echo, "Unauthorized"), {7, couldNotGenerate}},
        {"an error detail echoing the token",
         answer (403, R"({"detail":")" + token.toStdString() + R"("})", "Forbidden"),
         {7, couldNotGenerate}},
        {"not JSON echoing the token", answer (200, token.toStdString()), {7, couldNotGenerate}},
        {"the token as bpm",
         answer (200, midiAnswer (remote_golden::smallMidiBase64, R"(,"bpm":")" + token.toStdString() + "\"")),
         {6, "MIDI ready at *** BPM. Hold and drag into your DAW."}},
    };

    Processor p;

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        LoopbackHttpServer server (c.answer, std::chrono::seconds (30));
        ASSERT_TRUE (p.setRemoteService (server.address(), token));

        // A token that would bend its header line is refused, and the one before it kept.
        EXPECT_FALSE (p.setRemoteService (server.address(), "tok\r\nX-Injected: 1"));

        JobTrail trail;
        run (p, arguments (wav, trail));

        const auto requests = server.requests();
        ASSERT_EQ (requests.size(), 1u);
        EXPECT_EQ (requests[0].header ("authorization"), "Bearer " + token.toStdString());
        EXPECT_FALSE (requests[0].header ("x-injected").has_value());

        EXPECT_EQ (trail.statuses(), std::vector<TrailStatus>{c.status});

        for (const auto& line : trail.lines())
            EXPECT_FALSE (line.contains (token)) << line;

        EXPECT_TRUE (trail.lines().back().contains ("***")) << trail.lines().back();
    }

    const auto snapshot = p.getUiSnapshot();
    EXPECT_FALSE (snapshot.statusText.contains (token));
    EXPECT_FALSE (Processor::getLogFile().loadFileAsString().contains (token));
    EXPECT_FALSE (Processor::getLogFile().loadFileAsString().contains ("Bearer tok"));

    // Neither the token nor the address is part of the project.
    juce::MemoryBlock state;
    p.getStateInformation (state);
    const std::string blob (static_cast<const char*> (state.getData()), state.getSize());
    EXPECT_EQ (blob.find (token.toStdString()), std::string::npos);
    EXPECT_EQ (blob.find ("127.0.0.1"), std::string::npos);

    // Nor does a restored project bring one: the next job has no token to send.
    Processor restored;
    restored.setStateInformation (state.getData(), static_cast<int> (state.getSize()));
    LoopbackHttpServer server (answer (200, midiAnswer (remote_golden::smallMidiBase64)), std::chrono::seconds (30));
    JobTrail trail;
    run (restored, arguments (wav, trail));
    EXPECT_EQ (trail.lines(), Lines{refusedLine});
    EXPECT_EQ (server.connections(), 0u);
}

TEST_F (RemoteGenerationJob, ACancelAbortsAWaitingTransferAndDestructionDoesNotWaitForTheService)
{
    HttpAnswer silent;
    silent.kind = HttpAnswer::Kind::hold;
    const auto wav = captureWav();

    // The cancel flag set before the thread begins: nothing happens at all.
    {
        LoopbackHttpServer server (silent, std::chrono::seconds (30));
        Processor p;
        ASSERT_TRUE (p.setRemoteService (server.address(), "tok"));
        ProcessorTestAccess::raiseJobCancelFlag (p);
        JobTrail trail;
        run (p, arguments (wav, trail));
        EXPECT_TRUE (trail.lines().empty());
        EXPECT_TRUE (trail.statuses().empty());
        EXPECT_TRUE (logMessages().empty());
        EXPECT_EQ (server.connections(), 0u);
    }

    // A cancel while the service holds its answer ends the job long before the time-out,
    // the status untouched.
    {
        LoopbackHttpServer server (silent, std::chrono::seconds (60));
        Processor p;
        ASSERT_TRUE (p.setRemoteService (server.address(), "tok"));
        JobTrail trail, refused;
        ASSERT_TRUE (p.startRemoteGenerationJob (arguments (wav, trail, false, 90000)));
        ASSERT_TRUE (waitFor ([&] { return !server.requests().empty(); }));

        // One job at a time, local or remote.
        Processor::LocalGenerationArguments local;
        local.wav = wav;
        EXPECT_FALSE (p.startLocalGenerationJob (local));
        EXPECT_FALSE (p.startRemoteGenerationJob (arguments (wav, refused)));

        const auto started = std::chrono::steady_clock::now();
        ProcessorTestAccess::requestJobCancel (p);
        ASSERT_TRUE (finishJob (p));
        EXPECT_LT (std::chrono::steady_clock::now() - started, std::chrono::seconds (10));
        EXPECT_EQ (trail.lines(), Lines{cancelledLine});
        EXPECT_TRUE (trail.statuses().empty());
        EXPECT_EQ (p.getStatusCode(), 0);
        EXPECT_TRUE (refused.lines().empty());
    }

    // The processor goes while the service holds its answer: it does not wait it out.
    {
        LoopbackHttpServer server (silent, std::chrono::seconds (60));
        auto p = std::make_unique<Processor>();
        ASSERT_TRUE (p->setRemoteService (server.address(), "tok"));
        JobTrail trail;
        ASSERT_TRUE (p->startRemoteGenerationJob (arguments (wav, trail, false, 90000)));
        ASSERT_TRUE (waitFor ([&] { return !server.requests().empty(); }));

        const auto started = std::chrono::steady_clock::now();
        p.reset();
        EXPECT_LT (std::chrono::steady_clock::now() - started, std::chrono::seconds (10));
        EXPECT_EQ (trail.lines(), Lines{cancelledLine});
        EXPECT_TRUE (trail.statuses().empty());
    }
}

TEST_F (RemoteGenerationJob, AnExceptionOnTheJobThreadBecomesStatusSeven)
{
    LoopbackHttpServer server (answer (200, midiAnswer (remote_golden::smallMidiBase64)), std::chrono::seconds (30));
    Processor p;
    ASSERT_TRUE (p.setRemoteService (server.address(), ""));

    JobTrail trail;
    auto job = arguments (captureWav(), trail);
    auto record = job.observer.logLine;
    auto thrown = false;
    job.observer.logLine = [record, &thrown] (const juce::String& line)
    {
        record (line);

        if (!std::exchange (thrown, true))
            throw std::runtime_error ("the log is full");
    };
    run (p, std::move (job));

    const auto lines = trail.lines();
    ASSERT_EQ (lines.size(), 2u);
    EXPECT_TRUE (lines[0].startsWith ("API response: HTTP 200, responseBytes=")) << lines[0];
    EXPECT_EQ (lines[1], "API job failed: the log is full");
    EXPECT_EQ (trail.statuses(), (std::vector<TrailStatus>{{7, couldNotGenerate}}));
    EXPECT_EQ (ProcessorTestAccess::midiFile (p), juce::File());
    EXPECT_FALSE (p.isLocalGenerationJobRunning());

    // The slot takes the next job.
    JobTrail next;
    run (p, arguments (captureWav(), next));
    EXPECT_EQ (p.getStatusCode(), 6);
}

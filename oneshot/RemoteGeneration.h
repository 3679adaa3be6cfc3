#pragma once

#include "analysis/ControlValues.h"
#include "analysis/HostMusicalContext.h"

#include <juce_core/juce_core.h>

#include <cstddef>
#include <optional>
#include <vector>

/** The request the remote generation service receives and the reading of its answer.
    Pure; nothing here connects. The one-shot job's thread. */
namespace quellmarks::live::oneshot
{

/** The answer is read up to this many bytes; a longer one is refused unread. */
inline constexpr size_t maxApiAnswerBytes = size_t{16} << 20;

/** Server text reaches the log or the status cut to this many characters. */
inline constexpr int maxServerTextCharacters = 500;

/** Whether the base address may receive the upload: https to any host, or http to a
    loopback host (127.0.0.0/8, [::1], localhost), with no user-info, blanks or control
    characters, and a host name of letters, digits, '.', '-' and '_' only, so that the host
    judged is the host the transfer reaches. */
bool isAllowedServiceAddress (const juce::String& baseAddress);

/** Whether the token can travel in one header line: printable ASCII without blanks. */
bool isUsableAccessToken (const juce::String& accessToken);

/** The base address without its trailing '/', then "/api/generate-midi". */
juce::String buildApiEndpoint (const juce::String& baseAddress);

/** The client line, and the bearer line when there is a token, each ended by a line feed. */
juce::String buildApiHeaders (const juce::String& accessToken);

struct ApiFormField
{
    juce::String name;
    juce::String value;

    friend bool operator== (const ApiFormField&, const ApiFormField&) = default;
};

/** The form fields of the upload, in the order they are sent; the file part follows them.
    Controls are held to 0..10 with one decimal place; "bpm" and "timeSignature" only
    when the host gave them. */
std::vector<ApiFormField> buildApiFormFields (const juce::String& style, const ControlValues& controls,
                                              const HostMusicalContext& context);

/** The answer's bytes as text: UTF-8, each byte that is no part of a valid sequence (and
    each NUL) read as U+FFFD. */
juce::String answerText (const void* data, size_t size);

/** Server text fit for a log line or a status: each occurrence of the secret (when there is
    one) replaced by "***", control characters turned into blanks, cut to 500 characters. */
juce::String sanitizeServerText (const juce::String& text, const juce::String& secret);

/** The framework's JSON reading of an object or array, refused (a void value) when it
    nests deeper than the parser's recursion can safely go, or holds a number of more digits
    than its integer reading can hold. */
juce::var parseApiJson (const juce::String& text);

/** The "detail" text of an error answer, or the "message" text of a "detail" object;
    empty otherwise. Not sanitised. */
juce::String extractApiErrorDetail (const juce::String& text);

/** Base64 (the standard alphabet with padding) decoded, when the bytes are a Standard MIDI
    File the framework reads; nothing otherwise. */
std::optional<juce::MemoryBlock> decodeApiMidi (const juce::String& base64Text);

/** Up to limit bytes of the stream; nothing when it holds more. */
std::optional<juce::MemoryBlock> readBoundedAnswer (juce::InputStream& answer, size_t limit);

/** What one answer comes to: the log lines it gives, in order, and either the status-7 text
    of a failure or the MIDI file with the server's bpm text. */
struct ApiAnswerReading
{
    std::vector<juce::String> logLines;
    juce::String failure;   // empty when the MIDI file was received
    juce::MemoryBlock midi; // a Standard MIDI File when failure is empty
    juce::String bpmText;   // sanitised, possibly empty

    bool succeeded() const { return failure.isEmpty(); }
};

/** Reads the answer of one transfer: the stream (null when there was none) with its HTTP
    status code. A status of 0 or below is a connection failure, as with these schemes a
    real answer always has one. Server text in the log lines is sanitised against the
    secret. */
ApiAnswerReading readApiAnswer (int statusCode, juce::InputStream* answer, const juce::String& secret,
                                size_t limit = maxApiAnswerBytes);

/** Status texts and log lines of the remote job that more than one step gives. */
namespace apiText
{
inline constexpr const char* couldNotConnect = "Could not connect. Please try again.";
inline constexpr const char* couldNotGenerate = "Could not generate MIDI. Please try again.";
inline constexpr const char* couldNotPrepareMidi = "Could not prepare MIDI file. Please try again.";
inline constexpr const char* midiWriteFailed = "Failed writing temp MIDI file from API response.";
} // namespace apiText

} // namespace quellmarks::live::oneshot

/*
 * Prepares the request to the remote generation service and reads its answer. The base address and
 * access token are checked, and the endpoint, headers and form fields are built from the style,
 * the six controls and the host's tempo and metre. The answer is read up to a byte limit and
 * repaired into valid UTF-8. It is then screened for nesting depth and digit runs before the
 * framework's JSON parser sees it. readApiAnswer runs these steps in order. It returns either log
 * lines with a failure status, or the verified MIDI bytes with the server's bpm text. Server text
 * that reaches the log is redacted and stripped of control characters.
 */
#include "RemoteGeneration.h"

#include "oneshot/ControlUnit.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <utility>

namespace quellmarks::live::oneshot
{
namespace
{
// The framework's JSON parser recurses once per level; deeper answers are refused before
// they can exhaust the job thread's stack.
constexpr int maxJsonDepth = 128;

// Decimal digits that always fit a signed 64-bit and a signed 32-bit integer.
constexpr int maxJsonNumberDigits = 18;
// The exponent limit keeps an exponent within a 32-bit reading.
constexpr int maxJsonExponentDigits = 9;

bool isControlCharacter (juce::juce_wchar c) noexcept
{
    // C0 controls, DEL and the C1 range.
    return c < 0x20 || (c >= 0x7f && c <= 0x9f);
}

bool isDecimal (const juce::String& text)
{
    return text.isNotEmpty() && text.containsOnly ("0123456789");
}

/** Four decimal parts without leading zeros (which some resolvers read as octal), the
    first 127. */
bool isLoopbackIPv4 (const juce::String& host)
{
    juce::StringArray parts;
    parts.addTokens (host, ".", {});

    if (parts.size() != 4)
        return false;

    for (const auto& part : parts)
        if (!isDecimal (part) || part.length() > 3 || (part.length() > 1 && part.startsWithChar ('0')) ||
            part.getIntValue() > 255)
            return false;

    return parts[0] == "127";
}

bool isLoopbackHost (const juce::String& host)
{
    const auto lower = host.toLowerCase();
    return lower == "localhost" || lower == "[::1]" || isLoopbackIPv4 (host);
}

/** A UTF-8 sequence that starts at b[0], as RFC 3629 allows it (no overlong forms, no
    surrogates, nothing above U+10FFFF); its length, or 0. */
size_t validSequenceLength (const uint8_t* b, size_t available) noexcept
{
    const auto lead = b[0];
    const auto continuation = [&] (size_t i, uint8_t low = 0x80, uint8_t high = 0xbf)
    { return i < available && b[i] >= low && b[i] <= high; };

    // A zero byte returns 0, so answerText replaces NUL with U+FFFD as well.
    if (lead >= 0x01 && lead <= 0x7f)
        return 1;
    if (lead >= 0xc2 && lead <= 0xdf)
        return continuation (1) ? 2 : 0;
    if (lead >= 0xe0 && lead <= 0xef)
    {
        // The narrowed second-byte ranges after E0, ED, F0 and F4 are what exclude overlong forms,
        // surrogates and values above U+10FFFF; any lead from 80 to C1, or from F5 up, is invalid.
        const uint8_t low = lead == 0xe0 ? 0xa0 : 0x80;
        const uint8_t high = lead == 0xed ? 0x9f : 0xbf;
        return continuation (1, low, high) && continuation (2) ? 3 : 0;
    }
    if (lead >= 0xf0 && lead <= 0xf4)
    {
        const uint8_t low = lead == 0xf0 ? 0x90 : 0x80;
        const uint8_t high = lead == 0xf4 ? 0x8f : 0xbf;
        return continuation (1, low, high) && continuation (2) && continuation (3) ? 4 : 0;
    }
    return 0;
}

/** Whether the framework's parser can read the text safely: no bracket outside its strings
    opens deeper than maxJsonDepth, and no run of digits there is longer than its integer
    readings hold (64 bits for a number's digits before a '.', 32 for an exponent; both
    overflow). The strings are those the parser reads: in double or single quotes, with a
    backslash escaping the next character. */
bool parserCanRead (const juce::String& text)
{
    int depth = 0;
    int digits = 0, digitLimit = 0;
    juce::juce_wchar quote = 0, before = 0, beforeThat = 0;
    auto escaped = false;

    for (auto p = text.getCharPointer(); !p.isEmpty();)
    {
        const auto c = p.getAndAdvance();

        if (quote == 0 && c >= '0' && c <= '9')
        {
            // The limit is chosen at the first digit of each run, from the one or two characters
            // before it. A run after "e", "E", "e+" or "e-" gets the exponent limit, and any other
            // run, including the digits after a '.', gets the number limit.
            if (digits++ == 0)
            {
                const auto isExponent = [] (juce::juce_wchar e) { return e == 'e' || e == 'E'; };
                const auto exponent =
                    isExponent (before) || ((before == '+' || before == '-') && isExponent (beforeThat));
                digitLimit = exponent ? maxJsonExponentDigits : maxJsonNumberDigits;
            }

            if (digits > digitLimit)
                return false;
        }
        else
        {
            digits = 0;
        }

        beforeThat = std::exchange (before, c);

        if (quote != 0)
        {
            if (escaped)
                escaped = false;
            else if (c == '\\')
                escaped = true;
            else if (c == quote)
                quote = 0;
        }
        else if (c == '"' || c == '\'')
        {
            quote = c;
        }
        else if (c == '[' || c == '{')
        {
            if (++depth > maxJsonDepth)
                return false;
        }
        else if (c == ']' || c == '}')
        {
            // A stray closing bracket never takes the depth below zero, so it cannot make room for
            // deeper nesting later.
            depth = std::max (depth - 1, 0);
        }
    }

    return true;
}

/** An object, not an array (the framework counts arrays as objects too). */
bool isJsonObject (const juce::var& value)
{
    return value.getDynamicObject() != nullptr;
}

juce::String controlText (float control)
{
    // The control is clamped first, then written with one decimal place.
    return juce::String (static_cast<double> (clampControl (control)), 1);
}
} // namespace

bool isAllowedServiceAddress (const juce::String& baseAddress)
{
    for (auto p = baseAddress.getCharPointer(); !p.isEmpty();)
    {
        const auto c = p.getAndAdvance();

        // A space or control character anywhere refuses the address before it is split into parts.
        if (c == ' ' || isControlCharacter (c))
            return false;
    }

    const auto schemeEnd = baseAddress.indexOf ("://");

    if (schemeEnd <= 0)
        return false;

    const auto scheme = baseAddress.substring (0, schemeEnd).toLowerCase();
    const auto secure = scheme == "https";

    if (!secure && scheme != "http")
        return false;

    const auto rest = baseAddress.substring (schemeEnd + 3);
    auto authorityEnd = rest.length();

    // The authority ends at the first '/', '?' or '#', whichever comes first.
    for (const auto stop : {'/', '?', '#'})
        if (const auto at = rest.indexOfChar (stop); at >= 0)
            authorityEnd = std::min (authorityEnd, at);

    const auto authority = rest.substring (0, authorityEnd);

    // User-info would travel to the host, and hides the host from a reader.
    if (authority.containsChar ('@'))
        return false;

    juce::String host, port;

    if (authority.startsWithChar ('['))
    {
        const auto close = authority.indexOfChar (']');

        // close below 2 refuses "[]" and a '[' with no matching ']'.
        if (close < 2)
            return false;

        // The brackets stay on the host, so the loopback check compares it with "[::1]".
        host = authority.substring (0, close + 1);
        const auto after = authority.substring (close + 1);

        if (after.isNotEmpty() && !after.startsWithChar (':'))
            return false;

        port = after.substring (1);

        if (!host.substring (1, close).containsOnly ("0123456789abcdefABCDEF:."))
            return false;
    }
    else
    {
        host = authority.upToFirstOccurrenceOf (":", false, false);
        port = authority.fromFirstOccurrenceOf (":", false, false);

        if (host.isEmpty() || !host.containsOnly ("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789.-_"))
            return false;
    }

    // The port, if any, must be decimal, at most five digits and at most 65535.
    if (!port.containsOnly ("0123456789") || port.length() > 5 || port.getIntValue() > 65535)
        return false;

    return secure || isLoopbackHost (host);
}

bool isUsableAccessToken (const juce::String& accessToken)
{
    for (auto p = accessToken.getCharPointer(); !p.isEmpty();)
    {
        const auto c = p.getAndAdvance();

        // Only printable ASCII other than space is allowed, so a token cannot break the header
        // line; an empty token passes, and buildApiHeaders then sends no Authorization line.
        if (c < 0x21 || c > 0x7e)
            return false;
    }

    return true;
}

juce::String buildApiEndpoint (const juce::String& baseAddress)
{
    // Trailing slashes are removed first, so a base ending in "/" does not give "//api".
    return baseAddress.trimCharactersAtEnd ("/") + "/api/generate-midi";
}

juce::String buildApiHeaders (const juce::String& accessToken)
{
    juce::String headers ("X-Quellmarks-Client: vornask-vst-beta\n");

    if (accessToken.isNotEmpty())
        headers << "Authorization: Bearer " << accessToken << "\n";

    return headers;
}

std::vector<ApiFormField> buildApiFormFields (const juce::String& style, const ControlValues& controls,
                                              const HostMusicalContext& context)
{
    std::vector<ApiFormField> fields{
        {"style", style},
        {"break_sensitivity", controlText (controls[spaceControl])},
        {"build_sensitivity", controlText (controls[riseControl])},
        {"drop_sensitivity", controlText (controls[impactControl])},
        {"percussion_creativity", controlText (controls[fillStyleControl])},
        {"stability", controlText (controls[timingControl])},
        {"fill_frequency", controlText (controls[fillsControl])},
        {"control_scale", "10"},
    };

    // Tempo and time signature are sent only when the host reports them; tempo is written with two
    // decimals.
    if (context.hasTempo)
        fields.push_back ({"bpm", juce::String (context.tempo, 2)});

    if (context.hasTimeSignature)
        fields.push_back (
            {"timeSignature", juce::String (context.numerator) + "/" + juce::String (context.denominator)});

    return fields;
}

juce::String answerText (const void* data, size_t size)
{
    static constexpr char replacement[] = "\xef\xbf\xbd"; // U+FFFD
    const auto* bytes = static_cast<const uint8_t*> (data);
    std::string valid;
    valid.reserve (size);

    for (size_t i = 0; i < size;)
    {
        // An invalid byte becomes one U+FFFD and the scan resumes at the next byte, so a cut-off
        // sequence gives one replacement per byte.
        if (const auto length = validSequenceLength (bytes + i, size - i); length > 0)
        {
            valid.append (reinterpret_cast<const char*> (bytes + i), length);
            i += length;
        }
        else
        {
            valid.append (replacement);
            ++i;
        }
    }

    return juce::String::fromUTF8 (valid.data(), static_cast<int> (valid.size()));
}

juce::String sanitizeServerText (const juce::String& text, const juce::String& secret)
{
    // The secret goes before the cut, so that no part of it survives at the edge.
    const auto redacted = secret.isNotEmpty() ? text.replace (secret, "***") : text;
    juce::String clean;
    auto count = 0;

    // The text is cut after maxServerTextCharacters characters, and each control character becomes
    // a space.
    for (auto p = redacted.getCharPointer(); !p.isEmpty() && count < maxServerTextCharacters; ++count)
    {
        const auto c = p.getAndAdvance();
        clean += isControlCharacter (c) ? juce::juce_wchar (' ') : c;
    }

    return clean;
}

juce::var parseApiJson (const juce::String& text)
{
    if (!parserCanRead (text))
        return {};

    juce::var value;
    // An answer refused by the screen and one that fails to parse both give a void var.
    return juce::JSON::parse (text, value).wasOk() ? value : juce::var();
}

juce::String extractApiErrorDetail (const juce::String& text)
{
    const auto value = parseApiJson (text);

    if (!isJsonObject (value))
        return {};

    const auto detail = value.getProperty ("detail", {});

    if (detail.isString())
        return detail.toString();

    // detail is either a string or an object with a string message; any other shape gives an empty
    // result.
    if (isJsonObject (detail))
        if (const auto message = detail.getProperty ("message", {}); message.isString())
            return message.toString();

    return {};
}

std::optional<juce::MemoryBlock> decodeApiMidi (const juce::String& base64Text)
{
    juce::MemoryOutputStream decoded;

    if (!juce::Base64::convertFromBase64 (decoded, base64Text))
        return std::nullopt;

    auto bytes = decoded.getMemoryBlock();

    // Bytes without the standard MIDI header tag are refused before the full parse.
    if (bytes.getSize() < 4 || std::memcmp (bytes.getData(), "MThd", 4) != 0)
        return std::nullopt;

    // The stream reads the block without copying it; bytes outlives it and is returned only after
    // the file parses.
    juce::MemoryInputStream in (bytes, false);
    juce::MidiFile file;

    if (!file.readFrom (in, false))
        return std::nullopt;

    return bytes;
}

std::optional<juce::MemoryBlock> readBoundedAnswer (juce::InputStream& answer, size_t limit)
{
    // Large reads: the framework's transfer moves its unread bytes down after each one.
    const auto chunkBytes = std::min (size_t{1} << 20, limit + 1);
    juce::MemoryOutputStream out;
    juce::HeapBlock<char> chunk (chunkBytes);
    size_t total = 0;

    for (;;)
    {
        // total never exceeds limit here, since an overflow has already returned, so the
        // subtraction cannot wrap.
        const auto wanted = static_cast<int> (std::min (chunkBytes, limit - total + 1));
        const auto got = answer.read (chunk.get(), wanted);

        if (got <= 0)
            break;

        total += static_cast<size_t> (got);

        if (total > limit)
            return std::nullopt;

        out.write (chunk.get(), static_cast<size_t> (got));
    }

    return out.getMemoryBlock();
}

ApiAnswerReading readApiAnswer (int statusCode, juce::InputStream* answer, const juce::String& secret, size_t limit)
{
    ApiAnswerReading reading;
    // Each failure records one log line and the user-facing status, then returns the reading as it
    // stands.
    const auto fail = [&reading] (const juce::String& line, const char* status)
    {
        reading.logLines.push_back (line);
        reading.failure = status;
        return reading;
    };

    if (answer == nullptr || statusCode <= 0)
        return fail (statusCode > 0 ? "API connection failed. HTTP " + juce::String (statusCode) + "."
                                    : juce::String ("API connection failed before HTTP status was available."),
                     apiText::couldNotConnect);

    const auto bytes = readBoundedAnswer (*answer, limit);

    if (!bytes)
        return fail ("API response too large.", apiText::couldNotGenerate);

    const auto text = answerText (bytes->getData(), bytes->getSize());
    // The byte count logged is that of the repaired text, which grows by two bytes for each
    // invalid byte replaced.
    reading.logLines.push_back ("API response: HTTP " + juce::String (statusCode) + ", responseBytes=" +
                                juce::String (static_cast<juce::int64> (text.getNumBytesAsUTF8())));

    // A non-2xx answer logs the server's detail when one can be found, and the whole answer text
    // otherwise.
    if (statusCode < 200 || statusCode > 299)
    {
        const auto detail = extractApiErrorDetail (text);
        return fail ("API error detail: " + sanitizeServerText (detail.isNotEmpty() ? detail : text, secret),
                     apiText::couldNotGenerate);
    }

    const auto json = parseApiJson (text);

    if (!isJsonObject (json))
        return fail ("API response parse failed: " + sanitizeServerText (text, secret), apiText::couldNotGenerate);

    const auto midiText = json.getProperty ("base64_midi", {}).toString();

    if (midiText.isEmpty())
        return fail ("API response did not include base64_midi.", apiText::couldNotGenerate);

    auto midi = decodeApiMidi (midiText);

    if (!midi)
        return fail (apiText::midiWriteFailed, apiText::couldNotPrepareMidi);

    reading.midi = std::move (*midi);
    // The bpm value is passed through as sanitised text; it is not checked as a number here.
    reading.bpmText = sanitizeServerText (json.getProperty ("bpm", {}).toString(), secret);
    return reading;
}

} // namespace quellmarks::live::oneshot

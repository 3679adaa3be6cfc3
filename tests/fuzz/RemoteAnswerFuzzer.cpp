// Arbitrary answers of the generation service: whatever the status and the body, reading
// them gives only the fixed failure texts or a readable MIDI file, and its log lines and bpm
// text carry no control character, no more than 500 characters of server text and never
// the access token.
//
// Input: the HTTP status (two bytes, little-endian), one byte that chooses the read limit
// (its low six bits, in KiB, plus one) and whether there is an answer stream at all (its top
// bit clear), then the body.

#include "oneshot/RemoteGeneration.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <cstdint>
#include <cstring>

using namespace quellmarks::live::oneshot;

namespace
{
const juce::String secret ("s3cr3t-T0k");

void require (bool condition)
{
    if (!condition)
        __builtin_trap();
}

bool fitForALine (const juce::String& text)
{
    for (auto p = text.getCharPointer(); !p.isEmpty();)
    {
        const auto c = p.getAndAdvance();

        if (c < 0x20 || (c >= 0x7f && c <= 0x9f))
            return false;
    }

    return !text.contains (secret);
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    if (size < 3)
        return 0;

    const int status = data[0] | (data[1] << 8);
    const auto limit = (size_t{data[2] & 0x3fu} + 1) << 10;
    const auto hasStream = (data[2] & 0x80u) == 0;

    juce::MemoryInputStream body (data + 3, size - 3, false);
    const auto reading = readApiAnswer (status, hasStream ? &body : nullptr, secret, limit);

    require (!reading.logLines.empty() || reading.succeeded());

    for (const auto& line : reading.logLines)
    {
        require (fitForALine (line));
        // The longest prefix before server text is "API response parse failed: ".
        require (line.length() <= 27 + maxServerTextCharacters);
    }

    require (fitForALine (reading.bpmText) && reading.bpmText.length() <= maxServerTextCharacters);

    if (reading.succeeded())
    {
        require (status >= 200 && status <= 299 && hasStream);
        require (reading.logLines.size() == 1 && reading.logLines[0].startsWith ("API response: HTTP "));
        require (reading.midi.getSize() >= 4 && std::memcmp (reading.midi.getData(), "MThd", 4) == 0);

        juce::MemoryInputStream in (reading.midi, false);
        juce::MidiFile file;
        require (file.readFrom (in, false));
    }
    else
    {
        require (reading.failure == apiText::couldNotConnect || reading.failure == apiText::couldNotGenerate ||
                 reading.failure == apiText::couldNotPrepareMidi);
        require (reading.midi.isEmpty() && reading.bpmText.isEmpty());
    }

    // The pieces on their own, on the same bytes.
    const auto text = answerText (data + 3, size - 3);
    require (fitForALine (sanitizeServerText (extractApiErrorDetail (text), secret)));

    if (const auto midi = decodeApiMidi (text))
        require (midi->getSize() >= 4 && std::memcmp (midi->getData(), "MThd", 4) == 0);

    return 0;
}

/*
 * Saves and restores the processor's settings as a single XML element made only of attributes,
 * inside the framework's binary XML wrapper. getStateInformation copies the version flags, style,
 * engine mode, six controls and three preset slots under stateLock. setStateInformation screens
 * the blob before juce::parseXML sees it, in three steps: header and length, strict UTF-8, then
 * StateDocumentShape's linear shape check. It then decodes every value into locals and bounded
 * ranges, assigns them under stateLock, and resets the live state and restarts the timer.
 * controlNames, presetControlNames and controlField share one index order, so the three must stay
 * in step.
 */
#include "PluginProcessor.h"

#include "../ProductInfo.h"

#include <cstring>
#include <string_view>

namespace
{
// A blob whose root element has any other tag is ignored on restore.
const juce::Identifier stateRootName { "QuellmarksVornaskState" };
// Index i here must name the same field that controlField returns for i.
constexpr const char* controlNames[] { "breakSensitivity", "buildSensitivity", "dropSensitivity",
                                       "creativity",       "stability",        "fillFrequency" };
// These are appended after "preset" and the slot number; for example, slot 1 and index 3 give
// "preset1Creativity".
constexpr const char* presetControlNames[] { "BreakSensitivity", "BuildSensitivity", "DropSensitivity",
                                             "Creativity",       "Stability",        "FillFrequency" };

juce::String presetAttribute (int slot, const char* field)
{
    return "preset" + juce::String (slot) + field;
}

/** Reads a control back: old projects stored 0..1, so small values there are scaled. */
float restoreControl (const juce::XmlElement& xml, const juce::String& name, float missingValue, int controlScale)
{
    // missingValue is 5 for the live controls and the preset's current value for presets.
    auto value = xml.hasAttribute (name) ? static_cast<float> (xml.getDoubleAttribute (name)) : missingValue;

    // A NaN would pass every clamp below and fail every later generation; the
    // infinities clamp like any other value out of range.
    if (std::isnan (value))
        return 5.0f;

    // Example: with controlScale 1, a stored 0.7 becomes 7 while a stored 3.0 stays 3.0. With
    // controlScale 10, 0.7 stays 0.7. The result is then clamped to 0..10.
    if (controlScale < 10 && value <= 1.0f)
        value *= 10.0f;

    return juce::jlimit (0.0f, 10.0f, value);
}

// Only exactly 1 counts. A missing attribute or any other number restores as 0.
bool restoresCurrentVersion (const juce::XmlElement& xml, const char* name)
{
    return xml.hasAttribute (name) && xml.getIntAttribute (name) == 1;
}

/** Strict UTF-8 (no overlong forms, surrogates or code points above U+10FFFF). The
    framework's XML parser reads past the end of some malformed sequences. */
bool isValidUtf8 (const uint8_t* bytes, size_t size)
{
    for (size_t i = 0; i < size;)
    {
        const auto lead = bytes[i];

        if (lead < 0x80)
        {
            ++i;
            continue;
        }

        size_t extra = 0;
        uint32_t minimum = 0, codePoint = 0;

        // The lead byte sets how many continuation bytes follow and the smallest code point that
        // length may encode. Stray continuation bytes and longer leads are refused. Example: 0xC0
        // 0x80 decodes to 0, below the minimum 0x80, so it is refused as overlong.
        if ((lead & 0xe0) == 0xc0)      { extra = 1; minimum = 0x80;    codePoint = lead & 0x1fu; }
        else if ((lead & 0xf0) == 0xe0) { extra = 2; minimum = 0x800;   codePoint = lead & 0x0fu; }
        else if ((lead & 0xf8) == 0xf0) { extra = 3; minimum = 0x10000; codePoint = lead & 0x07u; }
        else                            return false;

        // size - i counts the lead byte too, so at least extra + 1 bytes must remain. A lead byte
        // needing one continuation but sitting last gives 1 <= 1 and is refused.
        if (size - i <= extra)
            return false;

        for (size_t k = 1; k <= extra; ++k)
        {
            if ((bytes[i + k] & 0xc0) != 0x80)
                return false;
            codePoint = (codePoint << 6) | (bytes[i + k] & 0x3fu);
        }

        if (codePoint < minimum || codePoint > 0x10ffff || (codePoint >= 0xd800 && codePoint <= 0xdfff))
            return false;

        i += extra + 1;
    }

    return true;
}

/** The document this plug-in writes: an optional XML declaration, then one element with
    attributes only, nothing after it. The framework's parser searches the rest of the text
    again for every unclosed processing instruction or comment at every level of nesting,
    and recurses once per level, so other shapes are refused before it sees them. Linear in
    the text. The two bounds keep the parser linear too: it pools every attribute name and
    copies a whole value for each character reference in it. A state of ours has 42
    attributes, and a value keeps its character count through a restore and a save, so
    whatever is restored saves back inside both. */
class StateDocumentShape
{
public:
    // This is compared with the number of attributes already read, so 128 attributes pass and a
    // 129th is refused.
    static constexpr int maxAttributes = 128;
    // The value loop runs for characters 0 through 256, so at most 256 characters are accepted
    // before the closing quote must appear.
    static constexpr int maxValueCharacters = 256;

    /** The text up to its first zero byte, already checked as UTF-8. */
    static bool accepts (const uint8_t* text, size_t size)
    {
        StateDocumentShape scan { text, text + size };
        return scan.document();
    }

private:
    StateDocumentShape (const uint8_t* start, const uint8_t* end) : p (start), end (end) {}

    static bool isSpace (uint8_t c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }
    static bool isLetter (uint8_t c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
    static bool isDigit (uint8_t c) { return c >= '0' && c <= '9'; }
    static bool isHexDigit (uint8_t c) { return isDigit (c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
    static bool isNameStart (uint8_t c) { return isLetter (c) || c == '_' || c == ':'; }
    static bool isNameChar (uint8_t c) { return isNameStart (c) || isDigit (c) || c == '-' || c == '.'; }

    // p moves only on a match, so a failed take leaves the position unchanged for the next
    // alternative.
    bool take (char c)
    {
        if (p == end || *p != static_cast<uint8_t> (c))
            return false;
        ++p;
        return true;
    }

    bool take (std::string_view text)
    {
        // The remaining length is checked first, so memcmp never reads past end.
        if (static_cast<size_t> (end - p) < text.size() || std::memcmp (p, text.data(), text.size()) != 0)
            return false;
        p += text.size();
        return true;
    }

    // Reports whether any space was skipped; element uses this to require whitespace before each
    // attribute.
    bool skipSpace()
    {
        const auto* start = p;
        while (p != end && isSpace (*p))
            ++p;
        return p != start;
    }

    // An empty view means no name starts at p, and p is left unmoved.
    std::string_view name()
    {
        const auto* start = p;
        if (p == end || ! isNameStart (*p))
            return {};
        while (p != end && isNameChar (*p))
            ++p;
        return { reinterpret_cast<const char*> (start), static_cast<size_t> (p - start) };
    }

    /** After the ampersand: one of the references the framework's writer uses. */
    bool reference()
    {
        for (const std::string_view named : { "amp;", "quot;", "apos;", "lt;", "gt;" })
            if (take (named))
                return true;

        if (! take ('#'))
            return false;

        const auto hex = take ('x');
        // Six hex or seven decimal digits reach every valid code point (0x10FFFF is 1114111) and
        // keep codePoint from overflowing. Example: "&#x41;" yields 0x41 and passes, while "&#;"
        // fails because no digits were read.
        const auto maxDigits = hex ? 6 : 7;
        uint32_t codePoint = 0;
        int digits = 0;

        for (; p != end && (hex ? isHexDigit (*p) : isDigit (*p)); ++p)
        {
            if (++digits > maxDigits)
                return false;
            const auto c = *p;
            // OR-ing with 0x20 lower-cases A to F, so 'B' and 'b' both give 11.
            const auto digit = isDigit (c) ? c - '0' : (c | 0x20) - 'a' + 10;
            codePoint = codePoint * (hex ? 16u : 10u) + static_cast<uint32_t> (digit);
        }

        return digits > 0 && take (';') && codePoint != 0 && codePoint <= 0x10ffff
               && ! (codePoint >= 0xd800 && codePoint <= 0xdfff);
    }

    bool value()
    {
        if (p == end || (*p != '"' && *p != '\''))
            return false;

        const auto quote = *p++;

        // Each pass consumes one character: a single byte, a whole multi-byte sequence, or one
        // reference. Running out of passes without the closing quote refuses the value.
        for (int characters = 0; characters <= maxValueCharacters; ++characters)
        {
            // A raw '<' or the end of the text inside a value refuses the document.
            if (p == end || *p == '<')
                return false;

            if (*p == quote)
            {
                ++p;
                return true;
            }

            if (*p++ == '&')
            {
                if (! reference())
                    return false;
            }
            else
            {
                // The rest of a multi-byte character.
                while (p != end && (*p & 0xc0) == 0x80)
                    ++p;
            }
        }

        return false;
    }

    bool element()
    {
        if (! take ('<'))
            return false;

        // The tag is kept so that a separate end tag must repeat it exactly.
        const auto tag = name();
        if (tag.empty())
            return false;

        for (int attributes = 0;; ++attributes)
        {
            const auto spaced = skipSpace();

            if (take ("/>"))
                return true;

            // An empty element written as a start and an end tag.
            if (take ('>'))
            {
                skipSpace();
                if (! take ("</") || name() != tag)
                    return false;
                skipSpace();
                return take ('>');
            }

            // Whitespace must come before each attribute, so <a b="1"c="2"/> fails at c. The
            // attribute cap is also enforced here.
            if (! spaced || attributes == maxAttributes || name().empty())
                return false;

            skipSpace();
            if (! take ('='))
                return false;
            skipSpace();
            if (! value())
                return false;
        }
    }

    bool document()
    {
        skipSpace();

        if (take ("<?xml"))
        {
            // "<?xml" must be followed by whitespace, so a longer target such as "<?xml-x" is
            // refused.
            if (p == end || ! isSpace (*p))
                return false;

            // p advances one byte after each failed match, scanning for the first "?>". Reaching
            // the end without one refuses the document. The declaration's contents are not
            // otherwise checked.
            for (;; ++p)
            {
                if (p == end)
                    return false;
                if (take ("?>"))
                    break;
            }

            skipSpace();
        }

        if (! element())
            return false;

        // Only whitespace may follow the root element, and the document must end there.
        skipSpace();
        return p == end;
    }

    const uint8_t* p;
    const uint8_t* const end;
};

/** The framework's binary XML: magic, length, text. Null for anything else. */
std::unique_ptr<juce::XmlElement> parseStateBlob (const void* data, int sizeInBytes)
{
    constexpr uint32_t magic = 0x21324356;

    // The header is a 4-byte magic and a 4-byte length, and at least one text byte must follow.
    // Any other magic is refused.
    if (data == nullptr || sizeInBytes <= 8 || juce::ByteOrder::littleEndianInt (data) != magic)
        return {};

    // Read as signed, so a length with the high bit set turns negative and is refused below.
    const auto length = static_cast<int32_t> (juce::ByteOrder::littleEndianInt (juce::addBytesToPointer (data, 4)));

    if (length <= 0)
        return {};

    const auto* text = static_cast<const uint8_t*> (data) + 8;
    // The smaller of the stated length and the bytes actually present is used, so an oversized
    // length cannot reach past the blob.
    const auto textSize = static_cast<size_t> (juce::jmin (sizeInBytes - 8, length));

    if (! isValidUtf8 (text, textSize))
        return {};

    // The framework's string ends at the first zero byte, and so does its document.
    const auto* zero = static_cast<const uint8_t*> (std::memchr (text, 0, textSize));
    const auto documentSize = zero != nullptr ? static_cast<size_t> (zero - text) : textSize;

    if (! StateDocumentShape::accepts (text, documentSize))
        return {};

    return juce::parseXML (juce::String::fromUTF8 (reinterpret_cast<const char*> (text), static_cast<int> (textSize)));
}

// index must be 0..5, matching the order of the two name arrays.
float* controlField (QuellmarksVornaskAudioProcessor::DspControls& c, int index)
{
    float* fields[] { &c.breakSensitivity, &c.buildSensitivity, &c.dropSensitivity,
                      &c.creativity,       &c.stability,        &c.fillFrequency };
    return fields[index];
}
} // namespace

void QuellmarksVornaskAudioProcessor::getStateInformation (juce::MemoryBlock& destData)
{
    juce::XmlElement xml (stateRootName);
    xml.setAttribute ("version", quellmarks::productVersion);
    xml.setAttribute ("controlScale", 10);

    {
        const juce::ScopedLock lock (stateLock);

        // Each version is written as 1 or 0. Bits 0, 1 and 2 of liveResponseMask become space,
        // rise and impact; bits 0 and 1 of liveControlMask become timing and fill style.
        // setStateInformation rebuilds the masks from the same bits.
        xml.setAttribute ("liveControlMappingVersion", liveControlMappingVersion == 1 ? 1 : 0);
        xml.setAttribute ("liveFillUseVersion", liveFillUseVersion == 1 ? 1 : 0);
        xml.setAttribute ("liveSpaceResponseVersion", (liveResponseMask & 1) != 0 ? 1 : 0);
        xml.setAttribute ("liveRiseResponseVersion", (liveResponseMask & 2) != 0 ? 1 : 0);
        xml.setAttribute ("liveImpactResponseVersion", (liveResponseMask & 4) != 0 ? 1 : 0);
        xml.setAttribute ("liveTimingControlVersion", (liveControlMask & 1) != 0 ? 1 : 0);
        xml.setAttribute ("liveFillStyleControlVersion", (liveControlMask & 2) != 0 ? 1 : 0);
        xml.setAttribute ("selectedStyle", selectedStyle);
        // An engineMode of 1 is saved as "Preview", and any other value as "Stable".
        xml.setAttribute ("engineMode", engineMode == 1 ? "Preview" : "Stable");

        for (int i = 0; i < 6; ++i)
            xml.setAttribute (controlNames[i], static_cast<double> (*controlField (controls, i)));

        xml.setAttribute ("activeControlPresetSlot", activeControlPresetSlot);

        for (int slot = 0; slot < 3; ++slot)
        {
            auto& preset = controlPresets[slot];
            xml.setAttribute (presetAttribute (slot, "HasValue"), preset.hasValue ? 1 : 0);
            xml.setAttribute (presetAttribute (slot, "Style"), preset.style);

            for (int i = 0; i < 6; ++i)
                xml.setAttribute (presetAttribute (slot, presetControlNames[i]),
                                  static_cast<double> (*controlField (preset.controls, i)));
        }
    }

    destData.reset();
    copyXmlToBinary (xml, destData);
}

void QuellmarksVornaskAudioProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    const auto xml = parseStateBlob (data, sizeInBytes);

    // A blob refused by parseStateBlob, or one with another root tag, leaves the current state
    // untouched.
    if (xml == nullptr || ! xml->hasTagName (stateRootName))
        return;

    // A missing controlScale is read as 1, the older 0..1 format, so restoreControl scales small
    // values up.
    const auto controlScale = xml->hasAttribute ("controlScale") ? xml->getIntAttribute ("controlScale") : 1;

    DspControls restoredControls;
    for (int i = 0; i < 6; ++i)
        *controlField (restoredControls, i) = restoreControl (*xml, controlNames[i], 5.0f, controlScale);

    // Stored styles are lower-cased, and a missing or empty style becomes "edm".
    auto style = xml->getStringAttribute ("selectedStyle", "edm").toLowerCase();
    if (style.isEmpty())
        style = "edm";

    // A missing attribute defaults to "Preview" and restores mode 1. Any text other than "preview"
    // (after trimming, ignoring case) restores 0.
    const auto restoredEngineMode =
        xml->getStringAttribute ("engineMode", "Preview").trim().equalsIgnoreCase ("preview") ? 1 : 0;

    // Copied out under the lock, so the status decision below is made after the lock is released.
    uint8_t restoredMappingVersion = 0;

    {
        const juce::ScopedLock lock (stateLock);

        liveControlMappingVersion = restoresCurrentVersion (*xml, "liveControlMappingVersion") ? 1 : 0;
        liveFillUseVersion = restoresCurrentVersion (*xml, "liveFillUseVersion") ? 1 : 0;

        liveResponseMask = 0;
        if (restoresCurrentVersion (*xml, "liveSpaceResponseVersion"))  liveResponseMask |= 1;
        if (restoresCurrentVersion (*xml, "liveRiseResponseVersion"))   liveResponseMask |= 2;
        if (restoresCurrentVersion (*xml, "liveImpactResponseVersion")) liveResponseMask |= 4;

        liveControlMask = 0;
        if (restoresCurrentVersion (*xml, "liveTimingControlVersion"))    liveControlMask |= 1;
        if (restoresCurrentVersion (*xml, "liveFillStyleControlVersion")) liveControlMask |= 2;

        selectedStyle = style;
        engineMode = restoredEngineMode;
        controls = restoredControls;

        // A missing slot restores as 0, and any other number is clamped into 0..2.
        activeControlPresetSlot = juce::jlimit (0, 2, xml->getIntAttribute ("activeControlPresetSlot", 0));

        for (int slot = 0; slot < 3; ++slot)
        {
            auto& preset = controlPresets[slot];
            // A missing HasValue clears the slot's flag. Unlike selectedStyle, an empty preset
            // style is kept as it is.
            preset.hasValue = xml->getBoolAttribute (presetAttribute (slot, "HasValue"), false);
            preset.style = xml->getStringAttribute (presetAttribute (slot, "Style"), "edm").toLowerCase();

            for (int i = 0; i < 6; ++i)
            {
                // A missing preset control keeps the value the slot already held, because that
                // value is passed in as missingValue.
                auto* field = controlField (preset.controls, i);
                *field = restoreControl (*xml, presetAttribute (slot, presetControlNames[i]), *field, controlScale);
            }
        }

        restoredMappingVersion = liveControlMappingVersion;
    }

    // The live state is reset and a 50 ms timer started outside stateLock, after every field has
    // been replaced.
    resetLiveState();
    startTimer (50);

    // Only a state that stored liveControlMappingVersion as exactly 1 skips this status message.
    if (restoredMappingVersion == 0)
        setStatus (statusIdle, "Earlier SPACE and RISE response kept.");
}

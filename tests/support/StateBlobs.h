#pragma once

// Saved-state blobs built in code: the framework's binary XML around any text, and
// hostile documents of about 1 MiB each whose shape the plug-in never writes. The saved
// state tests restore them and the state benchmark times them.

#include <juce_core/juce_core.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace state_blobs
{

constexpr uint32_t stateMagic = 0x21324356; // "VC2!"

/** Magic, length (the text's unless overridden), the text and a zero byte. */
inline juce::MemoryBlock blobOfBytes (const std::string& text, std::optional<uint32_t> lengthOverride = {},
                                      uint32_t magic = stateMagic)
{
    juce::MemoryOutputStream out;
    out.writeInt (static_cast<int> (magic));
    out.writeInt (static_cast<int> (lengthOverride.value_or (static_cast<uint32_t> (text.size()))));
    out.write (text.data(), text.size());
    out.writeByte (0);
    return out.getMemoryBlock();
}

inline const std::string declaration = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>";
inline const std::string root = "QuellmarksVornaskState";

/** A well-formed state element with these attributes. */
inline std::string stateElement (const std::string& attributes)
{
    return "<" + root + " " + attributes + "/>";
}

/** Repeats the piece until the text reaches about this many bytes. */
inline std::string repeated (const std::string& piece, size_t bytes)
{
    std::string text;
    text.reserve (bytes + piece.size());
    while (text.size() < bytes)
        text += piece;
    return text;
}

/** n attributes with distinct names, each holding a value of this text. */
inline std::string distinctAttributes (size_t n, const std::string& value)
{
    std::string text;
    for (size_t i = 0; i < n; ++i)
        text += (i == 0 ? "" : " ") + ("a" + std::to_string (i)) + "=\"" + value + "\"";
    return text;
}

struct Case
{
    std::string name;
    juce::MemoryBlock blob;
};

constexpr size_t mebibyte = 1 << 20;

/** Documents of a shape the plug-in never writes, each refused without changing anything. */
inline std::vector<Case> hostileDocuments()
{
    const auto valid = stateElement ("selectedStyle=\"rockpop\" engineMode=\"Preview\"");
    const auto open = "<" + root + ">";

    std::vector<Case> cases;
    const auto add = [&cases] (std::string name, const std::string& text) {
        cases.push_back ({std::move (name), blobOfBytes (text)});
    };

    add ("deep nesting", declaration + repeated (open, mebibyte));
    add ("nesting with unclosed processing instructions", declaration + repeated (open + "<?pi ", mebibyte));
    add ("many processing instructions", declaration + repeated ("<?pi data?>", mebibyte) + valid);
    add ("nesting with unclosed comments", declaration + repeated (open + "<!-- ", mebibyte));
    add ("many comments", declaration + repeated ("<!-- note -->", mebibyte) + valid);
    add ("a child element", declaration + "<" + root + " selectedStyle=\"rockpop\"><child/></" + root + ">");
    add ("a second root", declaration + valid + valid);
    add ("a document type", declaration + "<!DOCTYPE " + root + " [<!ENTITY e \"x\">]>" + valid);
    add ("1 MiB of attributes", declaration + stateElement (distinctAttributes (mebibyte / 12, "5.0")));
    add ("a 1 MiB value", declaration + stateElement ("selectedStyle=\"" + repeated ("&amp;", mebibyte) + "\""));
    return cases;
}

/** The largest document the shape admits that costs the parser most: every attribute
    it allows, each value a full run of character references. Restores, with this style. */
inline Case costliestAcceptedDocument (int attributes, int valueCharacters, juce::String& style)
{
    std::string value;
    style.clear();
    for (int i = 0; i < valueCharacters; ++i)
    {
        value += "&#1114111;";
        style += juce::String::charToString (static_cast<juce::juce_wchar> (0x10ffff));
    }

    auto text = "selectedStyle=\"" + value + "\" " + distinctAttributes (static_cast<size_t> (attributes - 1), value);
    return {"costliest accepted document", blobOfBytes (declaration + stateElement (text))};
}

} // namespace state_blobs

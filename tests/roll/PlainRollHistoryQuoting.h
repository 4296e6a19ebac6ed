#pragma once

// The quoting of roll history names in its plain first form, appending to a juce::String one
// escape at a time (which copies the whole name again at each escape): the reference for the
// answers of quoteRollHistoryName and unquoteRollHistoryName, for the tests and the fuzz target.
//
// One step is written otherwise than at first: the run after the last escape was copied by
// juce::String's constructor from one pointer, which sizes the copy by decoding but copies the
// bytes as they are, and so wrote past its buffer for a malformed sequence that decodes to fewer
// bytes or to 0. It is copied between two pointers here, as every other run is: the same bytes.
//
// unquote takes the name with substring, which steps over a lead byte without looking at what
// follows: a lead byte cut short just before the closing quote took the quote (and bytes after the
// string's end) into the name; and it takes a malformed sequence that decodes to a quote for one.
// Compare it only on lines in JUCE's own encoding, as a file's text holds them once read (its bytes
// are valid UTF-8 or read as another encoding, and its character references are encoded by JUCE).

#include <juce_core/juce_core.h>

#include <cstring>
#include <optional>
#include <string>

namespace vantrel::plain
{
inline juce::String quoteRollHistoryName (const juce::String& name)
{
    juce::String quoted ("\"");
    auto run = name.getCharPointer();
    auto p = run;

    while (! p.isEmpty())
    {
        const auto here = p;
        const auto c = p.getAndAdvance();
        const char* escape = c == '\\' ? "\\\\" : (c == '\n' ? "\\n" : (c == '\r' ? "\\r" : nullptr));

        if (escape != nullptr)
        {
            quoted += juce::String (run, here) + escape;
            run = p;
        }
    }

    return quoted + juce::String (run, p) + "\"";
}

inline std::optional<juce::String> unquoteRollHistoryName (const juce::String& line)
{
    if (line.length() < 2 || ! line.startsWithChar ('"') || ! line.endsWithChar ('"'))
        return std::nullopt;

    const auto body = line.substring (1, line.length() - 1);
    juce::String name;
    auto run = body.getCharPointer();
    auto p = run;

    while (! p.isEmpty())
    {
        const auto here = p;

        if (p.getAndAdvance() != '\\')
            continue;

        const auto escaped = p.getAndAdvance();
        const char* c = escaped == '\\' ? "\\" : (escaped == 'n' ? "\n" : (escaped == 'r' ? "\r" : nullptr));

        if (c == nullptr)
            return std::nullopt;

        name += juce::String (run, here) + c;
        run = p;
    }

    return name + juce::String (run, p);
}

// Any bytes up to the first NUL, held as they are.
inline juce::String stringOfBytes (const std::string& bytes)
{
    const auto* start = bytes.c_str();
    return { juce::CharPointer_UTF8 (start), juce::CharPointer_UTF8 (start + std::strlen (start)) };
}

// The text in JUCE's own encoding of what its decoder reads from the bytes.
inline std::string juceEncodingOf (const std::string& bytes)
{
    juce::String text;

    for (juce::CharPointer_UTF8 p (bytes.c_str());;)
    {
        const auto c = p.getAndAdvance();

        if (c == 0)
            return text.toStdString();

        text += c;
    }
}

// Whether the bytes are what JUCE's encoder writes for the characters that its decoder reads in them.
inline bool isJuceEncoding (const std::string& bytes)
{
    return juceEncodingOf (bytes) == bytes;
}
} // namespace vantrel::plain

#include "MakerFiles.h"
#include "../processor/BoundedParsing.h"

#include <cstring>
#include <vector>

namespace
{
bool isXmlSpace (char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

// The ASCII part of JUCE's XML identifier characters; a name with anything else is refused.
bool isXmlNameChar (char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-'
           || c == ':' || c == '.';
}

// Walks UTF-8 text; every character that decides the structure is ASCII, and no byte of a
// multi-byte sequence is.
class XmlStructureCheck
{
public:
    explicit XmlStructureCheck (const char* textToCheck) : s (textToCheck) {}

    bool run()
    {
        int depth = 0;
        bool rootSeen = false;

        for (;;)
        {
            // The parser stops once the root element is complete.
            if (rootSeen && depth == 0)
                return true;

            const auto c = s[i];

            if (c == 0)
                return false;

            if (c != '<')
            {
                if (depth == 0 && ! isXmlSpace (c))
                    return false;

                if (c == '&')
                {
                    if (! skipEntity())
                        return false;
                }
                else
                {
                    ++i;
                }

                continue;
            }

            if (startsWith ("<!--"))
            {
                if (! skipPast (4, "-->"))
                    return false;
            }
            else if (startsWith ("<?"))
            {
                // Inside an element, an instruction followed by text sends JUCE's parser round
                // and round (it steps back over the instruction to read the text).
                if (depth > 0 || ! skipPast (2, "?>"))
                    return false;
            }
            else if (depth > 0 && startsWith ("<![CDATA["))
            {
                if (! skipPast (9, "]]>"))
                    return false;
            }
            else if (s[i + 1] == '/')
            {
                if (depth == 0 || ! skipPast (2, ">"))
                    return false;
                --depth;
            }
            else
            {
                ++i;
                bool opened = false;
                if (! readStartTag (opened))
                    return false;

                rootSeen = true;
                if (opened && ++depth > maximumMakerFileNesting)
                    return false;
            }
        }
    }

private:
    bool startsWith (const char* literal) const { return std::strncmp (s + i, literal, std::strlen (literal)) == 0; }

    bool skipPast (size_t skip, const char* terminator)
    {
        const auto* found = std::strstr (s + i + skip, terminator);
        if (found == nullptr)
            return false;

        i = (size_t) (found - s) + std::strlen (terminator);
        return true;
    }

    void skipSpaces()
    {
        while (isXmlSpace (s[i]))
            ++i;
    }

    bool skipName()
    {
        const auto start = i;
        while (isXmlNameChar (s[i]))
            ++i;
        return i > start;
    }

    // The five named entities (JUCE ignores their case) and references to a character.
    bool skipEntity()
    {
        ++i;

        for (const auto* name : { "amp;", "lt;", "gt;", "quot;", "apos;" })
        {
            size_t k = 0;
            while (name[k] != 0 && juce::CharacterFunctions::toLowerCase ((juce::juce_wchar) (unsigned char) s[i + k]) == (juce::juce_wchar) name[k])
                ++k;

            if (name[k] == 0)
            {
                i += k;
                return true;
            }
        }

        if (s[i] != '#')
            return false;
        ++i;

        const bool hex = s[i] == 'x' || s[i] == 'X';
        if (hex)
            ++i;

        // Up to 7 digits, so the value cannot overflow; a character, so JUCE gets one it can write.
        const auto start = i;
        juce::uint32 value = 0;

        for (;; ++i)
        {
            const auto digit = hex ? juce::CharacterFunctions::getHexDigitValue ((juce::juce_wchar) (unsigned char) s[i])
                                   : (s[i] >= '0' && s[i] <= '9' ? s[i] - '0' : -1);
            if (digit < 0 || i - start >= 7)
                break;

            value = value * (hex ? 16u : 10u) + (juce::uint32) digit;
        }

        if (i == start || s[i] != ';' || value == 0 || value > 0x10ffff)
            return false;

        ++i;
        return true;
    }

    // After the '<': the name, quoted attributes, then '>' (opened) or "/>".
    bool readStartTag (bool& opened)
    {
        if (! skipName())
            return false;

        for (;;)
        {
            skipSpaces();

            if (s[i] == '/' && s[i + 1] == '>')
            {
                i += 2;
                opened = false;
                return true;
            }

            if (s[i] == '>')
            {
                ++i;
                opened = true;
                return true;
            }

            if (! skipName())
                return false;

            skipSpaces();
            if (s[i] != '=')
                return false;
            ++i;
            skipSpaces();

            const auto quote = s[i];
            if (quote != '"' && quote != '\'')
                return false;
            ++i;

            while (s[i] != quote)
            {
                if (s[i] == 0 || s[i] == '<')
                    return false;

                if (s[i] == '&')
                {
                    if (! skipEntity())
                        return false;
                }
                else
                {
                    ++i;
                }
            }

            ++i;
        }
    }

    const char* s;
    size_t i = 0;
};
} // namespace

bool loadMakerFile (const juce::File& file, juce::int64 maxBytes, juce::MemoryBlock& bytes)
{
    bytes.reset();

    // Pipes and devices report no size, so they are never opened (opening a pipe would wait for
    // a writer).
    const auto size = file.existsAsFile() ? file.getSize() : 0;
    if (size < 1 || size > maxBytes || size > std::numeric_limits<int>::max())
        return false;

    juce::FileInputStream in (file);
    if (! in.openedOk())
        return false;

    bytes.setSize ((size_t) size);
    if (in.read (bytes.getData(), (int) size) != size)
    {
        bytes.reset();
        return false;
    }

    return true;
}

juce::String decodeMakerText (const void* data, size_t size)
{
    if (data == nullptr || size == 0 || size > (size_t) std::numeric_limits<int>::max() - 1)
        return {};

    const auto* bytes = static_cast<const juce::uint8*> (data);
    const bool utf16 = size >= 2 && ((bytes[0] == 0xff && bytes[1] == 0xfe) || (bytes[0] == 0xfe && bytes[1] == 0xff));

    // Text that is neither UTF-16 nor well-formed UTF-8 is read as Latin-1, a character a byte.
    const bool marked = size >= 3 && bytes[0] == 0xef && bytes[1] == 0xbb && bytes[2] == 0xbf;

    if (! utf16 && ! isWellFormedUtf8 (bytes + (marked ? 3 : 0), size - (marked ? 3 : 0)))
    {
        std::vector<juce::juce_wchar> characters (size + 1, 0);

        for (size_t i = 0; i < size && bytes[i] != 0; ++i)
            characters[i] = (juce::juce_wchar) bytes[i];

        return juce::String (juce::CharPointer_UTF32 (characters.data()));
    }

    // A terminating zero, so that no decoding step can look past the last byte.
    juce::MemoryBlock terminated (size + 1, true);
    terminated.copyFrom (data, 0, size);
    return juce::String::createStringFromData (terminated.getData(), (int) size);
}

bool isXmlSafeToParse (const juce::String& text)
{
    return XmlStructureCheck (text.toRawUTF8()).run();
}

bool isJsonSafeToParse (const juce::String& text)
{
    const auto* s = text.toRawUTF8();
    int depth = 0;

    for (size_t i = 0; s[i] != 0; ++i)
    {
        const auto c = s[i];

        if (c == '"' || c == '\'')
        {
            // Whatever the parser makes of a quote, it reads a string to the same end or stops.
            for (++i; s[i] != c; ++i)
            {
                if (s[i] == 0)
                    return true;

                if (s[i] == '\\' && s[++i] == 0)
                    return true;
            }
        }
        else if (c == '[' || c == '{')
        {
            if (++depth > maximumMakerFileNesting)
                return false;
        }
        else if (c == ']' || c == '}')
        {
            // The parser reads one value and stops, or has stopped at an unmatched close.
            if (--depth <= 0)
                return true;
        }
    }

    return true;
}

std::unique_ptr<juce::XmlElement> parseMakerXml (const juce::String& text)
{
    if (! isXmlSafeToParse (text))
        return {};

    // From text, not from a file: the parser then has nowhere to load external entities from.
    return juce::parseXML (text);
}

juce::var parseMakerJson (const juce::String& text)
{
    if (! isJsonSafeToParse (text))
        return {};

    return juce::JSON::parse (text);
}

bool hasTagNameIgnoringCase (const juce::XmlElement& element, const juce::String& tagName)
{
    return element.getTagName().equalsIgnoreCase (tagName);
}

const juce::XmlElement* findChildIgnoringCase (const juce::XmlElement& parent, const juce::String& tagName)
{
    for (const auto* child = parent.getFirstChildElement(); child != nullptr; child = child->getNextElement())
        if (hasTagNameIgnoringCase (*child, tagName))
            return child;

    return nullptr;
}

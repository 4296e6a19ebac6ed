/*
 * Loads and decodes files that other makers ship. loadMakerFile reads a whole regular file within
 * a byte limit, and decodeMakerText turns those bytes into text. The remaining helpers pass that
 * text to XML and JSON checks and parsers capped at maximumMakerFileNesting, or compare tag names
 * without regard to letter case.
 */
#include "MakerFiles.h"
#include "../platform/RegularFile.h"
#include "../processor/BoundedParsing.h"

#include <limits>
#include <vector>

bool loadMakerFile (const juce::File& file, juce::int64 maxBytes, juce::MemoryBlock& bytes)
{
    // Emptying the block first means no failing return leaves stale bytes behind.
    bytes.reset();

    // Pipes and devices are never read (opening a pipe would wait for a writer).
    const auto in = vantrel::platform::openRegularFile (file);
    if (in == nullptr)
        return false;

    const auto size = in->getTotalLength();
    // An empty file fails. The int cap exists because read takes an int count, so a larger size
    // would be cut short by the cast.
    if (size < 1 || size > maxBytes || size > std::numeric_limits<int>::max())
        return false;

    bytes.setSize ((size_t) size);
    if (in->read (bytes.getData(), (int) size) != size)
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
    // A byte-order mark in either byte order, FF FE or FE FF, selects UTF-16 and skips the UTF-8
    // check.
    const bool utf16 = size >= 2 && ((bytes[0] == 0xff && bytes[1] == 0xfe) || (bytes[0] == 0xfe && bytes[1] == 0xff));

    // Text that is neither UTF-16 nor well-formed UTF-8 is read as Windows-1252, a character a byte.
    const bool marked = size >= 3 && bytes[0] == 0xef && bytes[1] == 0xbb && bytes[2] == 0xbf;

    // When an EF BB BF mark is present, the UTF-8 check starts after its three bytes, so the mark
    // itself is not judged.
    if (! utf16 && ! isWellFormedUtf8 (bytes + (marked ? 3 : 0), size - (marked ? 3 : 0)))
    {
        // One slot per byte plus a zero terminator. Conversion stops at the first zero byte, so
        // any text after an embedded NUL is dropped.
        std::vector<juce::juce_wchar> characters (size + 1, 0);

        for (size_t i = 0; i < size && bytes[i] != 0; ++i)
            characters[i] = juce::CharacterFunctions::getUnicodeCharFromWindows1252Codepage (bytes[i]);

        return juce::String (juce::CharPointer_UTF32 (characters.data()));
    }

    return textFromBytes (data, size);
}

bool isXmlSafeToParse (const juce::String& text)
{
    return isXmlWithinDepth (text, maximumMakerFileNesting, CData::allowed);
}

bool isJsonSafeToParse (const juce::String& text)
{
    return isJsonWithinDepth (text, maximumMakerFileNesting);
}

std::unique_ptr<juce::XmlElement> parseMakerXml (const juce::String& text)
{
    return parseXmlWithinDepth (text, maximumMakerFileNesting, CData::allowed);
}

juce::var parseMakerJson (const juce::String& text)
{
    return parseJsonWithinDepth (text, maximumMakerFileNesting);
}

bool hasTagNameIgnoringCase (const juce::XmlElement& element, const juce::String& tagName)
{
    return element.getTagName().equalsIgnoreCase (tagName);
}

const juce::XmlElement* findChildIgnoringCase (const juce::XmlElement& parent, const juce::String& tagName)
{
    // Returns the first matching child in document order, or null when none match.
    for (const auto* child = parent.getFirstChildElement(); child != nullptr; child = child->getNextElement())
        if (hasTagNameIgnoringCase (*child, tagName))
            return child;

    return nullptr;
}

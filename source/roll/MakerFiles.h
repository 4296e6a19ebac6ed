#pragma once

#include <juce_core/juce_core.h>

#include <memory>

// Reading the files that other makers ship. Every byte in them is hostile: the readers bound what
// they load and hand JUCE's recursive parsers only text they can take without running off the
// stack.

// How deep elements, arrays and objects may nest in a maker's file.
constexpr int maximumMakerFileNesting = 64;

// The whole of a regular file of 1 to maxBytes bytes; false for anything else (a missing file, a
// folder, a pipe or device, a file out of bounds, a short read).
bool loadMakerFile (const juce::File& file, juce::int64 maxBytes, juce::MemoryBlock& bytes);

// Text from bytes the way JUCE reads a text file (UTF-16 with a byte-order mark, else UTF-8, else
// Windows-1252), never reading past the bytes.
juce::String decodeMakerText (const void* data, size_t size);

// Whether JUCE's XML parser takes the text safely: the plain XML that measureXmlNesting counts, no
// deeper than maximumMakerFileNesting, with the CDATA sections that makers' files use. A DOCTYPE
// stays refused: the parser expands its entities recursively, without end for one that names itself.
bool isXmlSafeToParse (const juce::String& text);

// Whether the text's arrays and objects nest no deeper than maximumMakerFileNesting, its numbers
// fit JUCE's JSON parser and its bytes are valid UTF-8.
bool isJsonSafeToParse (const juce::String& text);

// The parsed document, or null when it is not well-formed or not safe to parse.
std::unique_ptr<juce::XmlElement> parseMakerXml (const juce::String& text);

// The parsed value, or void when it is malformed or not safe to parse.
juce::var parseMakerJson (const juce::String& text);

// Tag tests that ignore letter case the way juce::XmlElement::hasTagName and getChildByName do,
// without their debug assertion that a maker's file may set off.
bool hasTagNameIgnoringCase (const juce::XmlElement& element, const juce::String& tagName);
const juce::XmlElement* findChildIgnoringCase (const juce::XmlElement& parent, const juce::String& tagName);

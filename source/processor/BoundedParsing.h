#pragma once

#include <juce_core/juce_core.h>

#include <optional>

// Text from outside (the host's saved state, the settings files, the page's answers, makers' preset
// files) reaches JUCE's XML and JSON parsers only when its nesting is known to be shallow: both
// parsers recurse once per level, and a deep enough document overflows the stack of whichever
// thread reads it.

// A juce::String keeps the bytes it was made from, valid UTF-8 or not, and JUCE's character
// stepping runs past the end of a sequence that the text cuts short. Outside text is made valid
// before it is read: a byte that starts no valid sequence becomes U+FFFD.
bool isValidUtf8 (const juce::String& text);
bool isWellFormedUtf8 (const void* bytes, size_t size);
juce::String makeValidText (const juce::String& text);

// A file's bytes as text, the way juce::String::createStringFromData decodes them (a byte-order
// mark for UTF-16 or UTF-8, else UTF-8, else Windows-1252), reading no byte past the last: JUCE's
// own reads one more when the bytes are a UTF-8 byte-order mark and nothing else.
juce::String textFromBytes (const void* data, size_t size);

// The largest character reference that reads back as the one character it names. JUCE's UTF-8
// decoder gives values up to this from the malformed sequences a juce::String keeps (a plug-in's
// name, a folder's), its XML writer writes them as references, and its encoder turns each back into
// the same four bytes.
constexpr juce::uint32 largestCharacterReference = 0x3fffff;

// Deeper than any document of ours; the state and the settings files use three levels at most.
constexpr int maxXmlNesting = 64;

// JUCE never writes CDATA sections; makers' files and edited settings files may, and JUCE's parser
// reads them safely.
enum class CData
{
    refused,
    allowed
};

// The deepest element nesting that JUCE's XML parser would reach reading the text, counted up to
// limit + 1 and no further; -1 when the text is not plain XML (a DOCTYPE with its entities, CDATA
// unless allowed, an entity other than JUCE's five and references to characters 1 to
// largestCharacterReference in as many digits as JUCE reads, unquoted or unusual tag syntax, a bare
// '<' in an attribute value, text before the root, an unclosed element, a processing instruction
// inside an element, bytes that are no valid UTF-8), for which no count can be trusted.
int measureXmlNesting (const juce::String& text, int limit, CData cdata = CData::refused);

// Whether measureXmlNesting counts the text at maxDepth or less.
bool isXmlWithinDepth (const juce::String& text, int maxDepth, CData cdata = CData::refused);

// juce::parseXML for plain XML no deeper than maxDepth; null for anything else.
std::unique_ptr<juce::XmlElement> parseXmlWithinDepth (const juce::String& text, int maxDepth = maxXmlNesting,
                                                       CData cdata = CData::refused);

// The deepest array or object nesting in the whole text (JUCE's JSON parser reads only the first
// value; what follows it is counted all the same), counted up to limit + 1; -1 for a number whose
// digits would overflow the parser's integer arithmetic, or for bytes that are no valid UTF-8.
int measureJsonNesting (const juce::String& text, int limit);

// Whether measureJsonNesting counts the text at maxDepth or less.
bool isJsonWithinDepth (const juce::String& text, int maxDepth);

// juce::JSON::parse for text no deeper than maxDepth; a void var for anything else.
juce::var parseJsonWithinDepth (const juce::String& text, int maxDepth);

// JUCE's getLargeIntValue and getIntValue for outside text: the same results, wrapped to 64 or 32
// bits, without their overflow on the lowest value.
juce::int64 readWrappedInt64 (const juce::String& text);
juce::int64 readWrappedInt64 (juce::String::CharPointerType text);
int readWrappedInt (const juce::String& text);

// getDoubleValue for outside text, when the result is a finite float; nullopt for "nan", "inf",
// "1e999", values beyond float's range and exponents too long for JUCE's reader.
std::optional<float> readFiniteFloat (const juce::String& text);

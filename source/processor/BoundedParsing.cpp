#include "BoundedParsing.h"

#include <cstring>
#include <limits>

namespace
{
using Chars = juce::String::CharPointerType;

// The ASCII white space JUCE's parser skips (a vertical tab and a form feed too).
bool isXmlSpace (juce::juce_wchar c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

bool isAsciiDigit (juce::juce_wchar c) { return c >= '0' && c <= '9'; }

// The ASCII part of what JUCE's parser takes for a tag or attribute name; a name that goes on with
// other characters is refused where it ends.
bool isNameChar (juce::juce_wchar c)
{
    return isAsciiDigit (c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c == '-' || c == ':'
           || c == '.';
}

// Watches the digit runs of numbers that JUCE's readers will take: an integer's digits go into a
// signed 64-bit value, an exponent's into an int. The digits after a point go to JUCE's reader of
// doubles, which keeps only as many as count, so any number of them is safe.
class DigitRuns
{
public:
    explicit DigitRuns (int mantissaLimit) : longestMantissa (mantissaLimit) {}

    // False once a run is longer than its reader can take.
    bool take (juce::juce_wchar c)
    {
        if (isAsciiDigit (c))
        {
            ++run;
            return inFraction || run <= (inExponent ? longestExponent : longestMantissa);
        }

        const bool exponentSign = inExponent && run == 0 && (c == '+' || c == '-');

        if (c == 'e' || c == 'E')
            inExponent = true;
        else if (! exponentSign)
            inExponent = false;

        inFraction = c == '.';
        run = 0;
        return true;
    }

private:
    static constexpr int longestExponent = 9;
    int longestMantissa;
    int run = 0;
    bool inExponent = false, inFraction = false;
};

// Steps are taken with getAndAdvance throughout: it reads a sequence's continuation bytes only while
// they are continuation bytes, where operator++ skips as many bytes as the lead byte announces.

// Compares without reading past the end of the text: the terminator differs from every prefix char.
bool startsWith (Chars p, const char* prefix, bool ignoreCase = false)
{
    for (; *prefix != 0; ++prefix)
    {
        auto c = p.getAndAdvance();
        auto wanted = (juce::juce_wchar) (unsigned char) *prefix;

        if (ignoreCase)
        {
            c = juce::CharacterFunctions::toLowerCase (c);
            wanted = juce::CharacterFunctions::toLowerCase (wanted);
        }

        if (c != wanted)
            return false;
    }

    return true;
}

// Moves past the first occurrence of the terminator; false when the text ends first.
bool skipPast (Chars& p, const char* terminator)
{
    const auto length = (int) std::strlen (terminator);

    for (; ! p.isEmpty(); p.getAndAdvance())
    {
        if (startsWith (p, terminator))
        {
            p += length;
            return true;
        }
    }

    return false;
}

// p at '&'. Only what JUCE's parser reads as exactly one character: its five names, whose case it
// ignores, and references to a character from 1 to largestCharacterReference in no more digits than
// it reads (twelve decimal, eight hexadecimal, leading zeros included).
bool skipEntity (Chars& p)
{
    p.getAndAdvance();

    for (const auto* name : { "amp;", "quot;", "apos;", "lt;", "gt;" })
    {
        if (startsWith (p, name, true))
        {
            p += (int) std::strlen (name);
            return true;
        }
    }

    if (*p != '#')
        return false;

    p.getAndAdvance();
    const bool hex = *p == 'x' || *p == 'X';

    if (hex)
        p.getAndAdvance();

    const int maxDigits = hex ? 8 : 12;
    int digits = 0;
    juce::uint64 value = 0;

    for (;; p.getAndAdvance())
    {
        const auto digit = hex ? juce::CharacterFunctions::getHexDigitValue (*p)
                               : (isAsciiDigit (*p) ? (int) (*p - '0') : -1);

        if (digit < 0)
            break;

        if (++digits > maxDigits)
            return false;

        value = value * (hex ? 16u : 10u) + (juce::uint64) digit;
    }

    if (digits == 0 || *p != ';' || value == 0 || value > largestCharacterReference)
        return false;

    p.getAndAdvance();
    return true;
}

// p at the opening quote.
bool skipQuotedValue (Chars& p)
{
    const auto quote = p.getAndAdvance();

    for (;;)
    {
        const auto c = *p;

        if (c == 0)
            return false;

        if (c == quote)
        {
            p.getAndAdvance();
            return true;
        }

        // Writers put '<' in a value as an entity; a bare one is no document a reader should trust.
        if (c == '<')
            return false;

        if (c == '&')
        {
            if (! skipEntity (p))
                return false;

            continue;
        }

        p.getAndAdvance();
    }
}

void skipXmlSpace (Chars& p)
{
    while (isXmlSpace (*p))
        p.getAndAdvance();
}

// p just after '<': a name, attributes written name="value" or name='value', then "/>" or ">".
bool readTag (Chars& p, bool& opensElement)
{
    if (! isNameChar (*p))
        return false;

    while (isNameChar (*p))
        p.getAndAdvance();

    for (;;)
    {
        skipXmlSpace (p);

        if (*p == '>')
        {
            p.getAndAdvance();
            opensElement = true;
            return true;
        }

        if (*p == '/')
        {
            p.getAndAdvance();

            if (*p != '>')
                return false;

            p.getAndAdvance();
            opensElement = false;
            return true;
        }

        if (! isNameChar (*p))
            return false;

        while (isNameChar (*p))
            p.getAndAdvance();

        skipXmlSpace (p);

        if (*p != '=')
            return false;

        p.getAndAdvance();
        skipXmlSpace (p);

        if ((*p != '"' && *p != '\'') || ! skipQuotedValue (p))
            return false;
    }
}

// Comments and processing instructions, which JUCE's parser steps over wherever content may be.
bool skipCommentOrInstruction (Chars& p, bool& skipped)
{
    skipped = true;

    if (startsWith (p, "<!--"))
    {
        p += 4;
        return skipPast (p, "-->");
    }

    if (startsWith (p, "<?"))
    {
        p += 2;
        return skipPast (p, "?>");
    }

    skipped = false;
    return true;
}
} // namespace

namespace
{
// The bytes up to the terminator: JUCE's own byte counts decode characters, and a broken sequence
// can decode as a terminator long before the real one.
int getRawLength (const juce::String& text)
{
    const auto length = std::strlen (text.toRawUTF8());
    return length <= (size_t) std::numeric_limits<int>::max() ? (int) length : -1;
}
} // namespace

namespace
{
// The length of the well-formed UTF-8 sequence that starts at bytes (no overlong form, surrogate or
// value past U+10FFFF, all of it within available), or 0. JUCE's own test lets some malformed
// sequences through.
size_t wellFormedSequenceLength (const juce::uint8* bytes, size_t available)
{
    const auto lead = bytes[0];

    if (lead < 0x80)
        return 1;

    size_t extra = 0;
    juce::uint32 value = 0, minimum = 0;

    if (lead >= 0xc2 && lead <= 0xdf)
        extra = 1, value = lead & 0x1fu, minimum = 0x80;
    else if (lead >= 0xe0 && lead <= 0xef)
        extra = 2, value = lead & 0x0fu, minimum = 0x800;
    else if (lead >= 0xf0 && lead <= 0xf4)
        extra = 3, value = lead & 0x07u, minimum = 0x10000;
    else
        return 0;

    if (extra >= available)
        return 0;

    for (size_t k = 1; k <= extra; ++k)
    {
        if ((bytes[k] & 0xc0) != 0x80)
            return 0;

        value = (value << 6) | (bytes[k] & 0x3fu);
    }

    if (value < minimum || value > 0x10ffff || (value >= 0xd800 && value <= 0xdfff))
        return 0;

    return extra + 1;
}
} // namespace

bool isWellFormedUtf8 (const void* data, size_t size)
{
    const auto* bytes = static_cast<const juce::uint8*> (data);

    for (size_t i = 0; i < size;)
    {
        const auto length = wellFormedSequenceLength (bytes + i, size - i);

        if (length == 0)
            return false;

        i += length;
    }

    return true;
}

bool isValidUtf8 (const juce::String& text)
{
    const auto length = getRawLength (text);
    return length >= 0 && isWellFormedUtf8 (text.toRawUTF8(), (size_t) length);
}

juce::String textFromBytes (const void* data, size_t size)
{
    const auto* bytes = static_cast<const juce::uint8*> (data);

    if (bytes == nullptr || size == 0 || size > (size_t) std::numeric_limits<int>::max()
        || (size == 3 && bytes[0] == 0xef && bytes[1] == 0xbb && bytes[2] == 0xbf))
        return {};

    return juce::String::createStringFromData (bytes, (int) size);
}

juce::String makeValidText (const juce::String& text)
{
    if (isValidUtf8 (text))
        return text;

    // Decoding never reads past a sequence's end; each byte that begins no whole sequence is
    // replaced on its own.
    juce::MemoryOutputStream valid;
    const auto* bytes = text.toRawUTF8();
    const auto size = juce::jmax (0, getRawLength (text));

    for (int i = 0; i < size;)
    {
        const auto length = (int) wellFormedSequenceLength ((const juce::uint8*) bytes + i, (size_t) (size - i));

        if (length > 0)
        {
            valid.write (bytes + i, (size_t) length);
            i += length;
        }
        else
        {
            valid.appendUTF8Char (0xfffd);
            ++i;
        }
    }

    return valid.toUTF8();
}

int measureXmlNesting (const juce::String& text, int limit, CData cdata)
{
    if (! isValidUtf8 (text))
        return -1;

    auto p = text.getCharPointer();
    bool skipped = false;

    for (;;)
    {
        skipXmlSpace (p);

        if (! skipCommentOrInstruction (p, skipped))
            return -1;

        if (! skipped)
            break;
    }

    if (*p != '<')
        return -1;

    p.getAndAdvance();
    bool opensElement = false;

    if (! readTag (p, opensElement))
        return -1;

    int depth = opensElement ? 1 : 0;
    int deepest = 1;

    // The parser stops reading when the root element closes; whatever follows is never parsed.
    while (depth > 0)
    {
        const auto c = *p;

        if (c == 0)
            return -1;

        if (c == '&')
        {
            if (! skipEntity (p))
                return -1;

            continue;
        }

        if (c != '<')
        {
            p.getAndAdvance();
            continue;
        }

        if (cdata == CData::allowed && startsWith (p, "<![CDATA["))
        {
            p += 9;

            if (! skipPast (p, "]]>"))
                return -1;

            continue;
        }

        // Inside an element the parser loops for good on a processing instruction followed by text:
        // it steps over the instruction, finds text, and goes back to before the instruction.
        if (startsWith (p, "<?"))
            return -1;

        if (! skipCommentOrInstruction (p, skipped))
            return -1;

        if (skipped)
            continue;

        if (startsWith (p, "</"))
        {
            // The parser takes everything up to the next '>' for the closing tag, whatever it says.
            p += 2;

            if (! skipPast (p, ">"))
                return -1;

            --depth;
            continue;
        }

        p.getAndAdvance();

        if (! readTag (p, opensElement))
            return -1;

        if (opensElement && ++depth > deepest)
        {
            deepest = depth;

            if (deepest > limit)
                return deepest;
        }
    }

    return deepest;
}

bool isXmlWithinDepth (const juce::String& text, int maxDepth, CData cdata)
{
    const auto depth = measureXmlNesting (text, maxDepth, cdata);
    return depth >= 0 && depth <= maxDepth;
}

std::unique_ptr<juce::XmlElement> parseXmlWithinDepth (const juce::String& text, int maxDepth, CData cdata)
{
    if (! isXmlWithinDepth (text, maxDepth, cdata))
        return {};

    // From text, not from a file: the parser has nowhere to load external entities from.
    return juce::parseXML (text);
}

int measureJsonNesting (const juce::String& text, int limit)
{
    // The parser reads an integer's digits into a signed 64-bit value before it looks for a point
    // or an exponent: 19 digits can overflow it.
    DigitRuns digitRuns (18);

    if (! isValidUtf8 (text))
        return -1;

    int depth = 0;
    int deepest = 0;
    juce::juce_wchar quote = 0;

    for (auto p = text.getCharPointer(); ! p.isEmpty();)
    {
        const auto c = p.getAndAdvance();

        if (quote != 0)
        {
            if (c == '\\')
            {
                if (p.isEmpty())
                    break;

                p.getAndAdvance();
            }
            else if (c == quote)
            {
                quote = 0;
            }

            continue;
        }

        if (! digitRuns.take (c))
            return -1;

        // The parser reads a number after a minus sign (and any blanks) whatever comes next, a
        // string's quote and digits included, which the digit runs above would never see. In JSON a
        // minus outside a string is always followed by a digit.
        if (c == '-' && ! isAsciiDigit (*p.findEndOfWhitespace()))
            return -1;

        if (c == '"' || c == '\'')
        {
            quote = c;
        }
        else if (c == '[' || c == '{')
        {
            if (++depth > deepest)
            {
                deepest = depth;

                if (deepest > limit)
                    return deepest;
            }
        }
        else if ((c == ']' || c == '}') && depth > 0)
        {
            --depth;
        }
    }

    return deepest;
}

bool isJsonWithinDepth (const juce::String& text, int maxDepth)
{
    const auto depth = measureJsonNesting (text, maxDepth);
    return depth >= 0 && depth <= maxDepth;
}

juce::var parseJsonWithinDepth (const juce::String& text, int maxDepth)
{
    if (! isJsonWithinDepth (text, maxDepth))
        return {};

    return juce::JSON::parse (text);
}

juce::int64 readWrappedInt64 (const juce::String& text)
{
    return readWrappedInt64 (text.getCharPointer());
}

juce::int64 readWrappedInt64 (juce::String::CharPointerType text)
{
    auto p = text.findEndOfWhitespace();
    const bool negative = *p == '-';

    if (negative)
        p.getAndAdvance();

    juce::uint64 value = 0;

    while (isAsciiDigit (*p))
        value = value * 10 + (juce::uint64) (p.getAndAdvance() - '0');

    return (juce::int64) (negative ? 0u - value : value);
}

int readWrappedInt (const juce::String& text)
{
    return (int) (juce::uint32) (juce::uint64) readWrappedInt64 (text);
}

std::optional<float> readFiniteFloat (const juce::String& text)
{
    DigitRuns digitRuns (std::numeric_limits<int>::max());

    for (auto p = text.getCharPointer(); ! p.isEmpty();)
        if (! digitRuns.take (p.getAndAdvance()))
            return {};

    const auto value = text.getDoubleValue();

    if (! std::isfinite (value) || std::abs (value) > (double) std::numeric_limits<float>::max())
        return {};

    return (float) value;
}

// "plugin-cache.xml" written and read in one pass over its text. The writer produces exactly what
// JUCE's XmlElement::toString gives for the element tree (attribute wrapping, escapes and all, with
// CR LF line ends); the reader takes that form straight into the catalogue and leaves anything else
// a person or another program may have written to JUCE's XML parser.

#include "Catalogue.h"
#include "../platform/RegularFile.h"
#include "../processor/BoundedParsing.h"

#include "SettingsFolder.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

namespace
{
//==============================================================================
// Writing

constexpr int lineWrapLength = 60; // JUCE's default text format
// Every line break, in start tags and between elements, is CR LF, so the text matches what JUCE's
// XmlElement::toString produces.
constexpr const char* newLine = "\r\n";

// The characters JUCE's XML writer leaves as they are; every other one becomes an entity.
constexpr bool isLegalXmlChar (juce::juce_wchar c) noexcept
{
    // Letters, digits and the listed ASCII punctuation pass as they are; the quote, ampersand,
    // angle brackets, control characters and everything from 128 upwards fail and are escaped.
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')
           || (c < 128 && std::string_view (" .,;:-()_+=?!$#@[]/|*%~{}'\\").find ((char) c) != std::string_view::npos);
}

// A byte table built at compile time, so appendEscaped can test each byte with one lookup instead
// of a search of the punctuation list.
struct LegalBytes
{
    // Bytes 128 to 255 stay false, so every UTF-8 lead or continuation byte ends a legal run and
    // is decoded as a whole character.
    bool legal[256] {};

    constexpr LegalBytes()
    {
        for (int c = 0; c < 128; ++c)
            legal[c] = isLegalXmlChar ((juce::juce_wchar) c);
    }
};

constexpr LegalBytes legalBytes;

// Copies text up to its terminating zero, escaping as JUCE's writer does; for example "a&é"
// becomes "a&amp;&#233;" and a line feed becomes "&#10;".
void appendEscaped (std::string& out, const char* text)
{
    for (;;)
    {
        // Runs of legal ASCII go across whole.
        const char* run = text;
        // The zero terminator is not legal, so this loop always stops at the end of the text.
        while (legalBytes.legal[(unsigned char) *text])
            ++text;
        out.append (run, (size_t) (text - run));

        juce::CharPointer_UTF8 next (text);
        // Decodes one whole UTF-8 character, so a multi-byte character gives one numeric reference
        // of its code point rather than one per byte.
        const auto c = next.getAndAdvance();
        text = next.getAddress();

        switch (c)
        {
            // Only the terminator decodes to zero; it ends the text.
            case 0: return;
            case '&': out += "&amp;"; break;
            case '"': out += "&quot;"; break;
            case '>': out += "&gt;"; break;
            case '<': out += "&lt;"; break;
            default:
                out += "&#";
                out += std::to_string ((int) c);
                out += ';';
                break;
        }
    }
}

// Lower-case hex with no leading zeros; the do-while gives at least one digit, so 0 gives "0" and
// 255 gives "ff".
template <typename Unsigned> std::string toHex (Unsigned v)
{
    // Two digits per byte plus one spare char; the digits are written backwards from the end.
    char buffer[2 * sizeof (Unsigned) + 1];
    char* t = buffer + sizeof (buffer);

    do
    {
        *--t = "0123456789abcdef"[(int) (v & 15)];
        v >>= 4;
    } while (v != 0);

    return std::string (t, (size_t) (buffer + sizeof (buffer) - t));
}

// One start tag, with JUCE's rule for breaking long attribute lists.
class StartTag
{
public:
    // attributeIndent lines wrapped attributes up one column past the tag name; at indentation 4,
    // "PLUGIN" gives 4 + 6 + 1 = 11 spaces.
    StartTag (std::string& text, int indentation, const char* tag)
        : out (text), attributeIndent ((size_t) indentation + std::strlen (tag) + 1)
    {
        out.append ((size_t) indentation, ' ');
        out += '<';
        out += tag;
    }

    void attribute (const char* name, const char* value)
    {
        // The wrap is decided before the attribute is added and counts only what was written since
        // the last break, so the first attribute never wraps and a line may grow well past 60
        // characters.
        if (lineLength > lineWrapLength)
        {
            out += newLine;
            out.append (attributeIndent, ' ');
            lineLength = 0;
        }

        const auto start = out.size();
        out += ' ';
        out += name;
        out += "=\"";
        appendEscaped (out, value);
        out += '"';
        // The added length includes the leading space, the name, the quotes and the escaped value.
        lineLength += (int) (out.size() - start);
    }

    void attribute (const char* name, const juce::String& value) { attribute (name, value.toRawUTF8()); }
    void attribute (const char* name, const std::string& value) { attribute (name, value.c_str()); }

private:
    std::string& out;
    size_t attributeIndent;
    // Starts at 0 rather than at the tag's own width, keeping JUCE's count.
    int lineLength = 0;
};

// The attributes of PluginDescription::createXml, in its order and its number formats.
void appendPlugin (std::string& out, const juce::PluginDescription& d)
{
    out += newLine;
    // The start tag is left open; the caller closes it after the last attribute.
    StartTag tag (out, 4, "PLUGIN");
    tag.attribute ("name", d.name);

    // As in JUCE, descriptiveName is written only when it differs, and the reader falls back to
    // name when it is absent.
    if (d.descriptiveName != d.name)
        tag.attribute ("descriptiveName", d.descriptiveName);

    tag.attribute ("format", d.pluginFormatName);
    tag.attribute ("category", d.category);
    tag.attribute ("manufacturer", d.manufacturerName);
    tag.attribute ("version", d.version);
    tag.attribute ("file", d.fileOrIdentifier);
    // Cast to unsigned first, so a negative id is written as its eight-digit two's-complement hex.
    tag.attribute ("uniqueId", toHex ((juce::uint32) d.uniqueId));
    tag.attribute ("isInstrument", std::string (d.isInstrument ? "1" : "0"));
    tag.attribute ("fileTime", toHex ((juce::uint64) d.lastFileModTime.toMilliseconds()));
    tag.attribute ("infoUpdateTime", toHex ((juce::uint64) d.lastInfoUpdateTime.toMilliseconds()));
    tag.attribute ("numInputs", std::to_string (d.numInputChannels));
    tag.attribute ("numOutputs", std::to_string (d.numOutputChannels));
    tag.attribute ("isShell", std::string (d.hasSharedContainer ? "1" : "0"));
    tag.attribute ("hasARAExtension", std::string (d.hasARAExtension ? "1" : "0"));
    tag.attribute ("uid", toHex ((juce::uint32) d.deprecatedUid));
    // A PLUGIN element never has children; the reader refuses one that does.
    out += "/>";
}

//==============================================================================
// Reading

struct ParsedBundle
{
    std::string path;
    juce::int64 modTime = 0;
    juce::Array<juce::PluginDescription> types;
};

// Reads the catalogue's own form of the file; answers false, having changed nothing outside
// itself, at the first thing it does not expect (the caller then lets JUCE's parser decide).
class CatalogueTextReader
{
public:
    // The reader only views the input; attribute names point into it, so the buffer must outlive
    // each read.
    CatalogueTextReader (const char* begin, const char* end) : p (begin), stop (end) {}

    bool read (std::vector<ParsedBundle>& bundles)
    {
        skipSpace();

        // The declaration is skipped without being checked; only its closing "?>" must exist.
        if (startsWith ("<?xml"))
        {
            const auto close = std::string_view (p, (size_t) (stop - p)).find ("?>");
            if (close == std::string_view::npos)
                return false;
            p += close + 2;
            skipSpace();
        }

        if (! readStartTag ("VANTRELPLUGINCACHE"))
            return false;

        bool empty = false;
        if (! finishStartTag (empty))
            return false;

        if (! empty)
        {
            for (;;)
            {
                skipSpace();

                if (startsWith ("</"))
                    break;

                ParsedBundle bundle;
                if (! readBundle (bundle))
                    return false;
                bundles.push_back (std::move (bundle));
            }

            if (! readEndTag ("VANTRELPLUGINCACHE"))
                return false;
        }

        skipSpace();
        // Anything after the root's end tag, even one stray character, fails the fast read and
        // sends the file to JUCE's parser.
        return p == stop;
    }

private:
    static constexpr int maxAttributes = 24;

    struct Attribute
    {
        std::string_view name;
        std::string value;
    };

    // The attributes live only until the next readStartTag resets them, so path and modTime are
    // taken before any child tag is read.
    bool readBundle (ParsedBundle& bundle)
    {
        if (! readStartTag ("BUNDLE"))
            return false;

        bundle.path = findOr ("path", {});
        // An absent modTime reads from an empty text.
        bundle.modTime = readWrappedInt64 (juce::CharPointer_UTF8 (findOr ("modTime", {})));

        bool empty = false;
        if (! finishStartTag (empty))
            return false;

        if (empty)
            return true;

        for (;;)
        {
            skipSpace();

            if (startsWith ("</"))
                return readEndTag ("BUNDLE");

            if (! readStartTag ("PLUGIN"))
                return false;

            // Built straight after the PLUGIN start tag, while its attributes are still held.
            bundle.types.add (makeDescription());

            // A PLUGIN with content, or a BUNDLE holding any other element, ends the fast read.
            if (! finishStartTag (empty) || ! empty)
                return false;
        }
    }

    // As PluginDescription::loadFromXml reads it. A text equal to the last type's (the format, the
    // bundle path, usually the maker) shares that string.
    juce::PluginDescription makeDescription()
    {
        juce::PluginDescription d;
        d.name = text ("name", lastName);
        // The descriptive name is read only when the attribute is present; otherwise it copies the
        // name, as JUCE does.
        d.descriptiveName = find ("descriptiveName") != nullptr ? text ("descriptiveName", lastDescriptiveName) : d.name;
        d.pluginFormatName = text ("format", lastFormat);
        d.category = text ("category", lastCategory);
        d.manufacturerName = text ("manufacturer", lastMaker);
        d.version = text ("version", lastVersion);
        d.fileOrIdentifier = text ("file", lastFile);
        d.isInstrument = flag ("isInstrument");
        d.lastFileModTime = juce::Time (hex<juce::int64> (findOr ("fileTime", {})));
        d.lastInfoUpdateTime = juce::Time (hex<juce::int64> (findOr ("infoUpdateTime", {})));
        d.numInputChannels = integer ("numInputs");
        d.numOutputChannels = integer ("numOutputs");
        d.hasSharedContainer = flag ("isShell");
        d.hasARAExtension = flag ("hasARAExtension");
        d.deprecatedUid = hex<int> (findOr ("uid", {}));
        // uid falls back to an empty text, uniqueId to "0"; both go through the same hex parse.
        d.uniqueId = hex<int> (findOr ("uniqueId", "0"));
        return d;
    }

    // Reuses the previous type's juce::String when the bytes are equal, so a bundle of many types
    // holds one copy of its path and format.
    juce::String text (std::string_view name, juce::String& last) const
    {
        const auto* value = find (name);
        const std::string_view v = value != nullptr ? std::string_view (*value) : std::string_view();

        // An absent value has no data at all, which memcmp may not be handed even for no bytes.
        if (last.getNumBytesAsUTF8() != v.size() || (! v.empty() && std::memcmp (last.toRawUTF8(), v.data(), v.size()) != 0))
            last = juce::String::fromUTF8 (v.data(), (int) v.size());

        return last;
    }

    bool flag (std::string_view name) const
    {
        const auto* value = find (name);

        if (value == nullptr)
            return false;

        // Only the first non-blank character counts: "1", "true" and "Yes" give true, "0" or an
        // empty value give false.
        const auto first = *juce::CharPointer_UTF8 (value->c_str()).findEndOfWhitespace();
        return first == '1' || first == 't' || first == 'y' || first == 'T' || first == 'Y';
    }

    int integer (std::string_view name) const
    {
        return juce::CharacterFunctions::getIntValue<int> (juce::CharPointer_UTF8 (findOr (name, {})));
    }

    // String::getHexValue32 and getHexValue64: unsigned parse, then the signed type.
    template <typename Result> static Result hex (const char* value)
    {
        using Unsigned = std::make_unsigned_t<Result>;
        // Parsed as unsigned and cast, so "ffffffff" read as an int becomes -1, mirroring the
        // writer's cast.
        return (Result) juce::CharacterFunctions::HexParser<Unsigned>::parse (juce::CharPointer_UTF8 (value));
    }

    // The first attribute of that name, as JUCE's getters take it.
    const std::string* find (std::string_view name) const
    {
        // Linear search over at most 24 attributes; a repeated name gives its first value.
        for (int i = 0; i < attributeCount; ++i)
            if (attributes[(size_t) i].name == name)
                return &attributes[(size_t) i].value;
        return nullptr;
    }

    // The attribute's text, or the fallback when it is missing.
    const char* findOr (std::string_view name, const char* fallback) const
    {
        const auto* value = find (name);
        return value != nullptr ? value->c_str() : (fallback != nullptr ? fallback : "");
    }

    bool readStartTag (std::string_view tag)
    {
        // The tag name is matched as a prefix only; "BUNDLEX" with no space before its first
        // attribute still fails, because an attribute needs preceding whitespace.
        if (p == stop || *p != '<')
            return false;

        ++p;
        if (! startsWith (tag))
            return false;
        p += tag.size();

        attributeCount = 0;

        for (;;)
        {
            const bool spaced = skipSpace();

            if (p == stop)
                return false;

            if (*p == '/' || *p == '>')
                return true;

            // Attributes need whitespace before them, and a 25th attribute makes the fast read
            // give up rather than overflow the fixed array.
            if (! spaced || attributeCount == maxAttributes || ! readAttribute (attributes[(size_t) attributeCount++]))
                return false;
        }
    }

    bool finishStartTag (bool& empty)
    {
        // Assumes readStartTag stopped at '/' or '>'; a lone '/' not followed by '>' fails here.
        empty = startsWith ("/>");
        if (empty || startsWith (">"))
        {
            p += empty ? 2 : 1;
            return true;
        }
        return false;
    }

    bool readEndTag (std::string_view tag)
    {
        if (! startsWith ("</"))
            return false;
        p += 2;
        if (! startsWith (tag))
            return false;
        p += tag.size();
        skipSpace();
        if (p == stop || *p != '>')
            return false;
        ++p;
        return true;
    }

    bool readAttribute (Attribute& attribute)
    {
        const char* nameStart = p;
        // An empty name, such as an attribute starting with '=', is refused.
        while (p != stop && isNameChar (*p))
            ++p;

        if (p == nameStart)
            return false;

        attribute.name = std::string_view (nameStart, (size_t) (p - nameStart));
        skipSpace();
        if (p == stop || *p != '=')
            return false;
        ++p;
        skipSpace();
        if (p == stop || (*p != '"' && *p != '\''))
            return false;

        // Either quote kind is accepted, and the other kind may appear unescaped inside the value.
        const char quote = *p++;
        attribute.value.clear();

        for (;;)
        {
            const char* run = p;
            while (p != stop && *p != quote && *p != '&')
                ++p;
            // The value is built from runs between entities, so a value with no entity is appended
            // in one piece.
            attribute.value.append (run, (size_t) (p - run));

            if (p == stop)
                return false;

            if (*p++ == quote)
                return true;

            if (! readEntity (attribute.value))
                return false;
        }
    }

    // The entities JUCE's writer produces; anything rarer goes to JUCE's parser.
    bool readEntity (std::string& value)
    {
        // Named entities are matched with their semicolon, so "&amp" without one fails.
        static constexpr std::pair<std::string_view, char> named[] = {
            { "amp;", '&' }, { "quot;", '"' }, { "apos;", '\'' }, { "lt;", '<' }, { "gt;", '>' }
        };

        for (const auto& [entity, character] : named)
        {
            if (startsWith (entity))
            {
                p += entity.size();
                value += character;
                return true;
            }
        }

        // Hex references such as "&#x41;" fail here, since only decimal digits are read below.
        if (! startsWith ("#"))
            return false;

        ++p;
        juce::uint32 code = 0;
        int digits = 0;

        // At most seven digits are read, which keeps code from overflowing 32 bits; an eighth
        // digit then fails the semicolon check.
        while (p != stop && *p >= '0' && *p <= '9' && digits < 7)
        {
            code = code * 10 + (juce::uint32) (*p++ - '0');
            ++digits;
        }

        // Zero, surrogate code points and values past the limit are refused, so the writer below
        // only gets encodable characters.
        if (digits == 0 || p == stop || *p != ';' || code == 0 || code > largestCharacterReference
            || (code >= 0xd800 && code < 0xe000))
            return false;

        ++p;
        // Zero-filled, so the encoded bytes end in a terminator and can be appended as a C string.
        char utf8[8] = {};
        juce::CharPointer_UTF8 writer (utf8);
        writer.write ((juce::juce_wchar) code);
        value += utf8;
        return true;
    }

    static bool isNameChar (char c) noexcept
    {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-'
               || c == ':' || c == '.';
    }

    // The return value tells readStartTag whether an attribute was properly separated from what
    // came before.
    bool skipSpace() noexcept
    {
        const char* start = p;
        while (p != stop && (*p == ' ' || *p == '\t' || *p == '\r' || *p == '\n'))
            ++p;
        return p != start;
    }

    bool startsWith (std::string_view s) const noexcept
    {
        // The length is checked first, so memcmp never reads past the end of the input.
        return (size_t) (stop - p) >= s.size() && std::memcmp (p, s.data(), s.size()) == 0;
    }

    const char* p;
    const char* stop;
    std::array<Attribute, maxAttributes> attributes;
    int attributeCount = 0;
    juce::String lastName, lastDescriptiveName, lastFormat, lastCategory, lastMaker, lastVersion, lastFile;
};

// The DOM route, for files the reader above does not know: JUCE's parser, given only valid text of
// a depth it can take (CDATA sections included, which it reads safely).
bool parseWithJuce (const juce::String& text, std::vector<ParsedBundle>& bundles)
{
    // The text is made valid and the depth bounded before parsing, so the DOM route cannot nest
    // deeper than maxXmlNesting.
    const auto root = parseXmlWithinDepth (makeValidText (text), maxXmlNesting, CData::allowed);

    if (root == nullptr || ! root->hasTagName ("VANTRELPLUGINCACHE"))
        return false;

    for (auto* element : root->getChildWithTagNameIterator ("BUNDLE"))
    {
        ParsedBundle bundle;
        // A BUNDLE without a path gets an empty one, which isStaleBundle then drops.
        bundle.path = element->getStringAttribute ("path").toStdString();
        bundle.modTime = readWrappedInt64 (element->getStringAttribute ("modTime"));

        for (auto* plugin : element->getChildWithTagNameIterator ("PLUGIN"))
        {
            juce::PluginDescription description;

            // A PLUGIN that loadFromXml refuses is skipped; the bundle is kept with its other
            // types.
            if (description.loadFromXml (*plugin))
                bundle.types.add (description);
        }

        bundles.push_back (std::move (bundle));
    }

    return true;
}

// One look at the bundle: its modification time is 0 when it is missing, so only then is its
// existence asked as well.
bool isStaleBundle (const juce::String& path, juce::int64 modTimeMs)
{
    // A relative path is not looked up at all, since the File constructor expects an absolute one.
    if (path.isEmpty() || ! juce::File::isAbsolutePath (path))
        return true;

    const juce::File bundle (path);
    const auto modified = bundle.getLastModificationTime().toMilliseconds();
    // A stored time of 0 matches an unreadable time, so a missing bundle stored at 0 still counts
    // as stale, while one that exists with a time of 0 is kept.
    return modified != modTimeMs || (modified == 0 && ! bundle.exists());
}
} // namespace

bool readCatalogueData (const void* data, size_t size, CatalogueMap& into, CatalogueFileCounts& counts)
{
    const auto* text = static_cast<const char*> (data);
    std::vector<ParsedBundle> bundles;

    // Only plain ASCII is the writer's: a byte-order mark, UTF-16 or raw UTF-8 go the long way.
    // (No early exit, so the test runs as vector code.)
    bool plain = true;
    for (size_t i = 0; i < size; ++i)
        plain &= (unsigned char) (text[i] - 1) < 127;

    if (! plain || ! CatalogueTextReader (text, text + size).read (bundles))
    {
        // The fast reader may have pushed some bundles before failing; they are thrown away so the
        // JUCE route starts from nothing.
        bundles.clear();

        if (! parseWithJuce (textFromBytes (text, size), bundles))
            return false;
    }

    for (auto& bundle : bundles)
    {
        const auto path = juce::String::fromUTF8 (bundle.path.data(), (int) bundle.path.size());

        if (isStaleBundle (path, bundle.modTime))
        {
            ++counts.stale;
            continue;
        }

        ++counts.bundles;
        counts.plugins += bundle.types.size();
        // A path listed twice keeps its last entry; counts are added to, not reset, so the caller
        // starts them at zero.
        into[bundle.path] = CatalogueEntry { bundle.modTime, std::move (bundle.types), {} };
    }

    return true;
}

bool readCatalogueFile (const juce::File& file, CatalogueMap& into, CatalogueFileCounts& counts)
{
    juce::MemoryBlock data;

    if (! vantrel::platform::loadRegularFileAsData (file, data))
        return false;

    return readCatalogueData (data.getData(), data.getSize(), into, counts);
}

bool writeCatalogueFile (const juce::File& file, const CatalogueMap& entries)
{
    std::string out;
    // Only a capacity guess of about 1 KB per bundle; a larger catalogue still grows the string as
    // usual.
    out.reserve (entries.size() * 1024 + 256);
    out += "<?xml version=\"1.0\" encoding=\"UTF-8\"?>";
    out += newLine;
    out += newLine;

    {
        // The scope ends the StartTag before the tag is closed with "/>" or ">" below.
        StartTag root (out, 0, "VANTRELPLUGINCACHE");
        root.attribute ("version", std::string ("1"));
    }

    if (entries.empty())
    {
        out += "/>";
    }
    else
    {
        out += '>';

        // Map order, byte-wise by UTF-8 path, so equal catalogues give identical files.
        for (const auto& [key, entry] : entries)
        {
            out += newLine;

            {
                StartTag bundle (out, 2, "BUNDLE");
                bundle.attribute ("path", key);
                // Written in decimal, unlike the PLUGIN times, which are hex.
                bundle.attribute ("modTime", std::to_string (entry.modTimeMs));
            }

            // A bundle that produced no types is still written, self-closed, so it is not
            // enumerated again while unchanged.
            if (entry.types.isEmpty())
            {
                out += "/>";
                continue;
            }

            out += '>';

            for (const auto& type : entry.types)
                appendPlugin (out, type);

            out += newLine;
            out += "  </BUNDLE>";
        }

        out += newLine;
        out += "</VANTRELPLUGINCACHE>";
    }

    out += newLine;
    // Written as raw bytes; the string is plain ASCII, since every non-ASCII character was
    // escaped.
    return writeSettingsFileBytes (file, out.data(), out.size());
}

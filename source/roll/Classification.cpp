#include "Classification.h"

#include "AsciiText.h"
#include "BundleDiscovery.h"

#include <algorithm>
#include <array>
#include <deque>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

const KeywordKind categoryTokenKinds[20] = {
    {"delay", EffectKind::delay},
    {"reverb", EffectKind::reverb},
    {"modulation", EffectKind::modulation},
    {"distortion", EffectKind::distortion},
    {"pitch shift", EffectKind::pitch},
    {"filter", EffectKind::filter},
    {"eq", EffectKind::eq},
    {"dynamics", EffectKind::dynamics},
    {"channel strip", EffectKind::dynamics},
    {"spatial", EffectKind::spatial},
    {"stereo", EffectKind::spatial},
    {"up-downmix", EffectKind::spatial},
    {"surround", EffectKind::spatial},
    {"ambisonics", EffectKind::spatial},
    {"mastering", EffectKind::mastering},
    {"restoration", EffectKind::restoration},
    {"analyzer", EffectKind::analysis},
    {"analyser", EffectKind::analysis},
    {"tools", EffectKind::tools},
    {"network", EffectKind::tools},
};

// Restoration and analysis words come before the sound-shaping ones (a de-esser is restoration),
// "delay" before "tape" (a tape delay is a delay), "bitcrush" before "crush".
const KeywordKind nameKeywordKinds[71] = {
    {"de-ess", EffectKind::restoration},
    {"deess", EffectKind::restoration},
    {"de-noise", EffectKind::restoration},
    {"denoise", EffectKind::restoration},
    {"de-click", EffectKind::restoration},
    {"declick", EffectKind::restoration},
    {"de-hum", EffectKind::restoration},
    {"dehum", EffectKind::restoration},
    {"declip", EffectKind::restoration},
    {"repair", EffectKind::restoration},
    {"restor", EffectKind::restoration},
    {"analyz", EffectKind::analysis},
    {"analys", EffectKind::analysis},
    {"spectrum", EffectKind::analysis},
    {"oscillosc", EffectKind::analysis},
    {"loudness", EffectKind::analysis},
    {"lufs", EffectKind::analysis},
    {"true peak", EffectKind::analysis},
    {"correlat", EffectKind::analysis},
    {"meter", EffectKind::analysis},
    {"tuner", EffectKind::analysis},
    {"dither", EffectKind::tools},
    {"utility", EffectKind::tools},
    {"reverb", EffectKind::reverb},
    {"verb", EffectKind::reverb},
    {"shimmer", EffectKind::reverb},
    {"plate", EffectKind::reverb},
    {"spring", EffectKind::reverb},
    {"chamber", EffectKind::reverb},
    {"diffus", EffectKind::reverb},
    {"delay", EffectKind::delay},
    {"echo", EffectKind::delay},
    {"chorus", EffectKind::modulation},
    {"flanger", EffectKind::modulation},
    {"phaser", EffectKind::modulation},
    {"tremolo", EffectKind::modulation},
    {"vibrato", EffectKind::modulation},
    {"ensemble", EffectKind::modulation},
    {"rotary", EffectKind::modulation},
    {"distort", EffectKind::distortion},
    {"drive", EffectKind::distortion},
    {"fuzz", EffectKind::distortion},
    {"saturat", EffectKind::distortion},
    {"bitcrush", EffectKind::exotic},
    {"crush", EffectKind::distortion},
    {"tape", EffectKind::distortion},
    {"preamp", EffectKind::distortion},
    {"console", EffectKind::distortion},
    {"pitch", EffectKind::pitch},
    {"harmon", EffectKind::pitch},
    {"formant", EffectKind::pitch},
    {"octav", EffectKind::pitch},
    {"filter", EffectKind::filter},
    {"wah", EffectKind::filter},
    {"resonat", EffectKind::filter},
    {"granul", EffectKind::exotic},
    {"glitch", EffectKind::exotic},
    {"stutter", EffectKind::exotic},
    {"freeze", EffectKind::exotic},
    {"mangle", EffectKind::exotic},
    {"warble", EffectKind::exotic},
    {"smear", EffectKind::exotic},
    {"compress", EffectKind::dynamics},
    {"limit", EffectKind::dynamics},
    {"transient", EffectKind::dynamics},
    {"expander", EffectKind::dynamics},
    {"equali", EffectKind::eq},
    {"stereo", EffectKind::spatial},
    {"widen", EffectKind::spatial},
    {"mid-side", EffectKind::spatial},
    {"mid/side", EffectKind::spatial},
};

namespace
{
// Calls visit with each token of a category text split at every "|" (empty tokens between two
// separators included; an empty text has none) until it returns true.
template <typename Visit>
void forEachCategoryToken (std::string_view text, Visit&& visit)
{
    if (text.empty())
        return;

    for (;;)
    {
        const auto bar = text.find ('|');
        if (visit (text.substr (0, bar)) || bar == std::string_view::npos)
            return;
        text.remove_prefix (bar + 1);
    }
}

// The text lower-cased as String::toLowerCase does it; plain ASCII (nearly every name and
// category) without JUCE's per-character conversion, unless the locale folds ASCII otherwise.
std::string lowerCased (const juce::String& text)
{
    if (! asciitext::foldsPlainly())
        return text.toLowerCase().toStdString();

    std::string result (asciitext::bytesOf (text));

    for (auto& c : result)
    {
        if ((unsigned char) c >= 0x80)
            return text.toLowerCase().toStdString();

        c = asciitext::lower (c);
    }

    return result;
}

std::string_view trimmed (std::string_view token)
{
    constexpr const char* blanks = " \t\r\n\v\f";
    const auto first = token.find_first_not_of (blanks);
    if (first == std::string_view::npos)
        return {};
    return token.substr (first, token.find_last_not_of (blanks) - first + 1);
}

const KeywordKind* findCategoryToken (std::string_view token)
{
    for (const auto& row : categoryTokenKinds)
        if (token == row.keyword)
            return &row;
    return nullptr;
}

// The row of the token trimmed of white space as String::trim does it, which also takes the
// locale's wider spaces (U+3000, U+2009 and the like) for white space; an ASCII token has none.
const KeywordKind* findTrimmedCategoryToken (std::string_view token)
{
    if (asciitext::isPlain (token))
        return findCategoryToken (trimmed (token));

    const auto trimmedText = juce::String::fromUTF8 (token.data(), (int) token.size()).trim();
    return findCategoryToken (asciitext::bytesOf (trimmedText));
}

bool isUtilityKind (EffectKind kind)
{
    return static_cast<int> (kind) >= static_cast<int> (EffectKind::mastering);
}

// The first keyword of a table (lower case, in the table's order) that occurs in a text, found in
// one pass over the text that tries at each position only the keywords beginning with its byte:
// what trying every keyword in turn over the whole text finds.
class KeywordFinder
{
public:
    explicit KeywordFinder (std::vector<std::string_view> keywordsInOrder) : keywords (std::move (keywordsInOrder))
    {
        for (size_t k = 0; k < keywords.size(); ++k)
            byFirstByte[(unsigned char) keywords[k].front()].push_back ((int) k);
    }

    // The keyword's index, or -1 when none occurs.
    int findFirst (std::string_view text) const
    {
        int first = -1;

        for (size_t position = 0; position < text.size(); ++position)
            for (const int k : byFirstByte[(unsigned char) text[position]])
                if ((first < 0 || k < first) && text.compare (position, keywords[(size_t) k].size(), keywords[(size_t) k]) == 0)
                    first = k;

        return first;
    }

private:
    std::vector<std::string_view> keywords;
    std::array<std::vector<int>, 256> byFirstByte;
};

// Built once, safely against concurrent first use.
const KeywordFinder& instrumentCategoryWords()
{
    static const KeywordFinder words ({ "instrument", "synth", "generator", "sampler", "drum machine", "piano", "organ",
                                        "sound module" });
    return words;
}

const KeywordFinder& nameKeywords()
{
    static const KeywordFinder words = []
    {
        std::vector<std::string_view> keywords;
        for (const auto& row : nameKeywordKinds)
            keywords.emplace_back (row.keyword);
        return KeywordFinder (std::move (keywords));
    }();
    return words;
}

// String::equalsIgnoreCase of a UTF-8 text against a lower-case ASCII one, on the bytes where that
// gives the same.
bool equalsIgnoringCase (std::string_view bytes, std::string_view lowerAscii)
{
    if (asciitext::isPlain (bytes))
    {
        // ASCII texts of other lengths differ character for character, however the locale folds them.
        if (bytes.size() != lowerAscii.size())
            return false;

        if (asciitext::foldsPlainly())
            return asciitext::startsWithIgnoringCase (bytes, lowerAscii);
    }

    return juce::String::fromUTF8 (bytes.data(), (int) bytes.size())
        .equalsIgnoreCase (juce::String (lowerAscii.data(), lowerAscii.size()));
}

// Whether the path's file name without its extension (whichever separator the path uses) is
// "Kick 3", ignoring case as JUCE does. Found in the path's bytes.
bool fileNameIsKick3 (const juce::String& path)
{
    const auto bytes = asciitext::bytesOf (path);
    const auto slash = asciitext::lastSeparator (bytes);
    const auto start = slash == std::string_view::npos ? 0 : slash + 1;
    auto end = bytes.rfind ('.');
    if (end == std::string_view::npos || end < start)
        end = bytes.size();

    return equalsIgnoringCase (bytes.substr (start, end - start), "kick 3");
}

// What a category text says by itself: the kind its tokens decide (none when they decide
// nothing), and whether it names an instrument (one of the words, and no "fx" token).
struct CategoryVerdict
{
    const KeywordKind* kindRow = nullptr;
    bool instrumentWords = false;
};

CategoryVerdict judgeCategory (const juce::String& category)
{
    // A sound-shaping kind anywhere in the category decides; else the first utility kind does.
    const auto lowerCategory = lowerCased (category);
    const KeywordKind* soundShaping = nullptr;
    const KeywordKind* firstUtility = nullptr;
    forEachCategoryToken (lowerCategory, [&] (std::string_view token) {
        const auto* row = findTrimmedCategoryToken (token);
        if (row == nullptr)
            return false;
        if (! isUtilityKind (row->kind))
        {
            soundShaping = row;
            return true;
        }
        if (firstUtility == nullptr)
            firstUtility = row;
        return false;
    });

    CategoryVerdict verdict;
    verdict.kindRow = soundShaping != nullptr ? soundShaping : firstUtility;

    // The words count only when no token (untrimmed) is "fx".
    if (instrumentCategoryWords().findFirst (lowerCategory) >= 0)
    {
        bool fxToken = false;
        forEachCategoryToken (lowerCategory, [&fxToken] (std::string_view token) { return fxToken = token == "fx"; });
        verdict.instrumentWords = ! fxToken;
    }

    return verdict;
}

// The verdicts of the categories this thread has judged lately: a catalogue holds thousands of
// types and a few dozen categories. Only plain ASCII texts under a locale that folds ASCII as usual,
// whose lower case then depends on nothing else.
CategoryVerdict getCategoryVerdict (const juce::String& category)
{
    struct Cache
    {
        std::deque<std::string> texts;
        std::unordered_map<std::string_view, CategoryVerdict> verdicts;
    };

    const auto bytes = asciitext::bytesOf (category);

    if (! (asciitext::isPlain (bytes) && asciitext::foldsPlainly()))
        return judgeCategory (category);

    thread_local Cache cache;
    thread_local std::string lastText;
    thread_local CategoryVerdict lastVerdict;

    // A type's category is asked for twice in a row (eligibility, then kind).
    if (bytes == lastText)
        return lastVerdict;

    if (const auto found = cache.verdicts.find (bytes); found != cache.verdicts.end())
    {
        lastText.assign (bytes);
        lastVerdict = found->second;
        return lastVerdict;
    }

    if (cache.texts.size() >= 512)
    {
        cache.verdicts.clear();
        cache.texts.clear();
    }

    const auto verdict = judgeCategory (category);
    cache.verdicts.emplace (cache.texts.emplace_back (bytes), verdict);
    lastText.assign (bytes);
    lastVerdict = verdict;
    return verdict;
}

} // namespace

EffectKind classifyEffect (const juce::String& name, const juce::String& category)
{
    if (const auto verdict = getCategoryVerdict (category); verdict.kindRow != nullptr)
        return verdict.kindRow->kind;

    const auto keyword = nameKeywords().findFirst (lowerCased (name));
    return keyword >= 0 ? nameKeywordKinds[keyword].kind : EffectKind::other;
}

const char* getEffectKindName (EffectKind kind)
{
    static const char* const names[] = {"reverb", "delay",     "modulation", "distortion",  "pitch",
                                        "filter", "exotic",    "spatial",    "dynamics",    "eq",
                                        "other",  "mastering", "tools",      "restoration", "analysis"};
    const auto index = static_cast<int> (kind);
    return index >= 0 && index < (int) std::size (names) ? names[index] : "other";
}

bool isInstrument (const juce::PluginDescription& description)
{
    if (description.isInstrument)
        return true;

    if (getCategoryVerdict (description.category).instrumentWords)
        return true;

    return equalsIgnoringCase (asciitext::bytesOf (description.name), "kick 3") || fileNameIsKick3 (description.fileOrIdentifier);
}

bool isVirtualMixRoom (const juce::PluginDescription& description)
{
    // Every name that fits holds one of these; most names are turned away without a new string.
    if (const auto bytes = asciitext::bytesOf (description.name); asciitext::isPlain (bytes) && asciitext::foldsPlainly())
    {
        if (! asciitext::containsLowerIgnoringCase (bytes, "nx")
            && ! asciitext::containsLowerIgnoringCase (bytes, "virtual mix room"))
            return false;
    }
    else if (const auto lowerName = lowerCased (description.name);
             lowerName.find ("nx") == std::string::npos && lowerName.find ("virtual mix room") == std::string::npos)
    {
        return false;
    }

    const auto name = description.name.trim().toLowerCase();
    if (name != "nx" && ! name.startsWith ("nx ") && ! name.contains ("virtual mix room"))
        return false;

    const auto maker = description.manufacturerName.trim().toLowerCase();
    return maker.isEmpty() || maker.contains ("waves");
}

bool isEligibleBundle (const juce::String& bundlePath)
{
    return ! isOwnBundle (bundlePath) && ! isBlacklistedBundle (bundlePath);
}

bool isEligibleType (const juce::PluginDescription& description, const juce::String& nameFilter)
{
    if (equalsIgnoringCase (asciitext::bytesOf (description.name), "vantrel"))
        return false;

    if (! matchesNameFilter (description, nameFilter))
        return false;

    return ! isInstrument (description) && ! isVirtualMixRoom (description);
}

bool matchesNameFilter (const juce::PluginDescription& description, const juce::String& nameFilter)
{
    return nameFilter.isEmpty() || description.name.containsIgnoreCase (nameFilter);
}

bool isEligible (const juce::PluginDescription& description, const juce::String& nameFilter)
{
    return isEligibleBundle (description.fileOrIdentifier) && isEligibleType (description, nameFilter);
}

#include "Classification.h"

#include "AsciiText.h"
#include "BundleDiscovery.h"

#include <algorithm>
#include <array>
#include <string>
#include <string_view>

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
// category) without JUCE's per-character conversion.
std::string lowerCased (const juce::String& text)
{
    std::string result (asciitext::bytesOf (text));

    for (auto& c : result)
    {
        if ((unsigned char) c >= 0x80)
            return text.toLowerCase().toStdString();

        if (c >= 'A' && c <= 'Z')
            c = (char) (c - 'A' + 'a');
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

bool isUtilityKind (EffectKind kind)
{
    return static_cast<int> (kind) >= static_cast<int> (EffectKind::mastering);
}

// Built once, safely against concurrent first use.
const std::array<std::string_view, 8>& instrumentCategoryWords()
{
    static const std::array<std::string_view, 8> words { "instrument", "synth", "generator", "sampler",
                                                         "drum machine", "piano", "organ", "sound module" };
    return words;
}

// Whether the path's file name without its extension (whichever separator the path uses) is
// "Kick 3", ignoring case. Found in the path's bytes; a name with other than ASCII in it is left to
// JUCE's comparison, which knows every character's case.
bool fileNameIsKick3 (const juce::String& path)
{
    const auto bytes = asciitext::bytesOf (path);
    const auto slash = bytes.find_last_of ("/\\");
    const auto start = slash == std::string_view::npos ? 0 : slash + 1;
    auto end = bytes.rfind ('.');
    if (end == std::string_view::npos || end < start)
        end = bytes.size();

    const auto name = bytes.substr (start, end - start);

    if (std::any_of (name.begin(), name.end(), [] (char c) { return (unsigned char) c >= 0x80; }))
        return juce::String::fromUTF8 (name.data(), (int) name.size()).equalsIgnoreCase ("Kick 3");

    return name.size() == 6 && lowerCased (juce::String::fromUTF8 (name.data(), 6)) == "kick 3";
}
} // namespace

EffectKind classifyEffect (const juce::String& name, const juce::String& category)
{
    // A sound-shaping kind anywhere in the category decides; else the first utility kind does.
    const auto lowerCategory = lowerCased (category);
    const KeywordKind* soundShaping = nullptr;
    const KeywordKind* firstUtility = nullptr;
    forEachCategoryToken (lowerCategory, [&] (std::string_view token) {
        const auto* row = findCategoryToken (trimmed (token));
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

    if (soundShaping != nullptr)
        return soundShaping->kind;
    if (firstUtility != nullptr)
        return firstUtility->kind;

    const auto lowerName = lowerCased (name);
    for (const auto& row : nameKeywordKinds)
        if (lowerName.find (row.keyword) != std::string::npos)
            return row.kind;

    return EffectKind::other;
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

    // The words count only when no token (untrimmed) is "fx".
    const auto category = lowerCased (description.category);
    for (const auto word : instrumentCategoryWords())
    {
        if (category.find (word) != std::string::npos)
        {
            bool fxToken = false;
            forEachCategoryToken (category, [&fxToken] (std::string_view token) { return fxToken = token == "fx"; });
            if (! fxToken)
                return true;
            break;
        }
    }

    return description.name.equalsIgnoreCase ("Kick 3") || fileNameIsKick3 (description.fileOrIdentifier);
}

bool isVirtualMixRoom (const juce::PluginDescription& description)
{
    // Every name that fits holds one of these; most names are turned away without a new string.
    const auto lowerName = lowerCased (description.name);
    if (lowerName.find ("nx") == std::string::npos && lowerName.find ("virtual mix room") == std::string::npos)
        return false;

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
    if (description.name.equalsIgnoreCase ("Vantrel"))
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

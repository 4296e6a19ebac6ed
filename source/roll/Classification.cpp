#include "Classification.h"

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
// Splits at every "|", keeping empty tokens between separators; an empty text has no token.
juce::StringArray splitCategory (const juce::String& lowerCategory)
{
    juce::StringArray tokens;
    if (lowerCategory.isEmpty())
        return tokens;

    auto rest = lowerCategory;
    for (;;)
    {
        const auto bar = rest.indexOfChar ('|');
        if (bar < 0)
        {
            tokens.add (rest);
            return tokens;
        }
        tokens.add (rest.substring (0, bar));
        rest = rest.substring (bar + 1);
    }
}

const KeywordKind* findCategoryToken (const juce::String& token)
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

const juce::StringArray& instrumentCategoryWords()
{
    static const juce::StringArray words{"instrument",   "synth", "generator", "sampler",
                                         "drum machine", "piano", "organ",     "sound module"};
    return words;
}

// The file name without its extension, whichever separator the path uses.
juce::String fileNameWithoutExtension (const juce::String& path)
{
    const auto name = path.fromLastOccurrenceOf ("/", false, false).fromLastOccurrenceOf ("\\", false, false);
    return name.containsChar ('.') ? name.upToLastOccurrenceOf (".", false, false) : name;
}
} // namespace

EffectKind classifyEffect (const juce::String& name, const juce::String& category)
{
    juce::StringArray tokens = splitCategory (category.toLowerCase());
    for (auto& token : tokens)
        token = token.trim();

    for (const auto& token : tokens)
        if (const auto* row = findCategoryToken (token); row != nullptr && !isUtilityKind (row->kind))
            return row->kind;

    for (const auto& token : tokens)
        if (const auto* row = findCategoryToken (token))
            return row->kind;

    const auto lowerName = name.toLowerCase();
    for (const auto& row : nameKeywordKinds)
        if (lowerName.contains (row.keyword))
            return row.kind;

    return EffectKind::other;
}

const char* getEffectKindName (EffectKind kind)
{
    static const char* const names[] = {"reverb", "delay",     "modulation", "distortion",  "pitch",
                                        "filter", "exotic",    "spatial",    "dynamics",    "eq",
                                        "other",  "mastering", "tools",      "restoration", "analysis"};
    const auto index = static_cast<int> (kind);
    return index >= 0 && index < (int)std::size (names) ? names[index] : "other";
}

bool isInstrument (const juce::PluginDescription& description)
{
    if (description.isInstrument)
        return true;

    const auto category = description.category.toLowerCase();
    if (!splitCategory (category).contains ("fx"))
        for (const auto& word : instrumentCategoryWords())
            if (category.contains (word))
                return true;

    return description.name.equalsIgnoreCase ("Kick 3") ||
           fileNameWithoutExtension (description.fileOrIdentifier).equalsIgnoreCase ("Kick 3");
}

bool isVirtualMixRoom (const juce::PluginDescription& description)
{
    const auto name = description.name.trim().toLowerCase();
    const auto maker = description.manufacturerName.trim().toLowerCase();

    const bool nameFits = name == "nx" || name.startsWith ("nx ") || name.contains ("virtual mix room");
    return nameFits && (maker.isEmpty() || maker.contains ("waves"));
}

#include "WeightedChoice.h"

#include "BundleDiscovery.h"
#include "Catalogue.h"
#include "ScanFolders.h"
#include "../processor/DiagnosticLog.h"

namespace
{
constexpr double weightFloor = 1.0e-6;
constexpr double capFactor = 3.0;
constexpr int capPasses = 4;

double makerFactor (int position)
{
    return position == 0 ? 0.5 : (position == 1 ? 0.7 : 0.85);
}
double familyFactor (int position)
{
    return position == 0 ? 0.55 : (position == 1 ? 0.75 : 0.9);
}
constexpr int fewestForCatalogue = 12;
constexpr int enoughForCatalogue = 150;
constexpr double catalogueCoverage = 0.5;

// Calls use for every eligible catalogued type inside the search folders, in the catalogue's key
// order. Takes the catalogue lock (and, through the eligibility test, the quarantine lock).
template <typename Use> void forEachEligibleCatalogued (const juce::String& nameFilter, Use&& use)
{
    const auto folders = getSearchFolders();

    const juce::ScopedLock sl (getCatalogueLock());
    loadCatalogue();

    for (const auto& [key, entry] : getCatalogue())
    {
        if (entry.types.isEmpty() ||
            ! isInSearchFolders (juce::String::fromUTF8 (key.c_str(), (int) key.size()), folders))
            continue;

        // The bundle tests once per path: the types of an entry normally share it.
        juce::String lastPath;
        bool lastPathEligible = false;
        for (const auto& type : entry.types)
        {
            if (lastPath.isEmpty() || type.fileOrIdentifier != lastPath)
            {
                lastPath = type.fileOrIdentifier;
                lastPathEligible = isEligibleBundle (lastPath);
            }
            if (lastPathEligible && isEligibleType (type, nameFilter))
                use (type);
        }
    }
}
} // namespace

float kindWeight (EffectKind kind)
{
    switch (kind)
    {
        case EffectKind::reverb:
        case EffectKind::delay:
        case EffectKind::modulation:
        case EffectKind::distortion:
        case EffectKind::pitch:
        case EffectKind::filter:
        case EffectKind::exotic:
            return 1.0f;
        case EffectKind::spatial:
            return 0.75f;
        case EffectKind::mastering:
            return 0.3f;
        case EffectKind::tools:
        case EffectKind::restoration:
            return 0.25f;
        case EffectKind::analysis:
            return 0.1f;
        case EffectKind::dynamics:
        case EffectKind::eq:
        case EffectKind::other:
            break;
    }
    return 0.55f;
}

double computeRollWeight (const juce::PluginDescription& description, const RollHistory& history)
{
    const auto kind = classifyEffect (description.name, description.category);
    auto weight = static_cast<double> (kindWeight (kind));

    // The keys are built only for lists that can hold them.
    if (! history.rizazaz.isEmpty())
        if (const auto r = history.rizazaz.indexOf (makeRollHistoryKey (description)); r >= 0)
            weight *= r / (double) juce::jmax (history.rizazaz.size(), 1) * 0.45 + 0.03;

    if (! history.makers.isEmpty())
        if (const auto maker = makeMakerKey (description); maker.isNotEmpty())
            if (const auto r = history.makers.indexOf (maker); r >= 0)
                weight *= makerFactor (r);

    if (const auto r = history.families.indexOf (getEffectKindName (kind)); r >= 0)
        weight *= familyFactor (r);

    return floorRollWeight (weight);
}

double floorRollWeight (double weight) { return juce::jmax (weight, weightFloor); }

void capRollWeights (std::vector<double>& weights)
{
    if (weights.empty())
        return;

    for (int pass = 0; pass < capPasses; ++pass)
    {
        double sum = 0.0;
        for (const auto w : weights)
            sum += w;
        if (sum <= 0.0)
            return;

        const auto cap = capFactor * sum / (double) weights.size();
        bool lowered = false;
        for (auto& w : weights)
        {
            if (w > cap)
            {
                w = cap;
                lowered = true;
            }
        }
        if (! lowered)
            return;
    }
}

int pickWeightedIndex (const std::vector<double>& weights, juce::Random& random)
{
    if (weights.empty())
        return -1;

    double sum = 0.0;
    for (const auto w : weights)
        sum += w;
    if (sum <= 0.0)
        return 0;

    auto x = random.nextDouble() * sum;
    for (size_t i = 0; i < weights.size(); ++i)
    {
        x -= weights[i];
        if (x <= 0.0)
            return (int) i;
    }
    return (int) weights.size() - 1;
}

juce::Random makeRollRandom (const void* owner)
{
    return juce::Random ((juce::int64) reinterpret_cast<std::uintptr_t> (owner) ^
                         juce::Time::getHighResolutionTicks());
}

int countEligibleRizazaz()
{
    int count = 0;
    forEachEligibleCatalogued ({}, [&count] (const juce::PluginDescription&) { ++count; });
    return juce::jmax (count, knownBundleCount.load());
}

bool shouldRollFromCatalogue (juce::VST3PluginFormat& vst3Format, int eligibleCount)
{
    if (eligibleCount < fewestForCatalogue)
        return false;
    if (eligibleCount >= enoughForCatalogue)
        return true;

    const auto bundles = discoverBundles (vst3Format);
    if (bundles.isEmpty())
        return true;

    int covered = 0;
    {
        const juce::ScopedLock sl (getCatalogueLock());
        loadCatalogue();
        const auto& catalogue = getCatalogue();
        for (const auto& bundle : bundles)
            if (catalogue.count (bundle.toStdString()) > 0)
                ++covered;
    }

    const bool result = (double) covered / (double) bundles.size() >= catalogueCoverage;
    logLine ("scan: cache covers " + juce::String (covered) + "/" + juce::String (bundles.size()) +
             " bundle(s), " + juce::String (eligibleCount) + " plug-in(s) - " +
             (result ? "rolling from it" : "scanning live instead"));
    return result;
}

std::optional<juce::PluginDescription>
chooseFromCatalogue (juce::VST3PluginFormat& vst3Format, juce::Random& random, const juce::String& nameFilter)
{
    std::vector<juce::PluginDescription> candidates;
    forEachEligibleCatalogued (nameFilter, [&candidates] (const juce::PluginDescription& type)
                               { candidates.push_back (type); });

    if (! shouldRollFromCatalogue (vst3Format, (int) candidates.size()))
        return std::nullopt;

    const auto history = getRollHistorySnapshot();

    std::vector<double> weights;
    weights.reserve (candidates.size());
    for (const auto& candidate : candidates)
        weights.push_back (computeRollWeight (candidate, history));

    capRollWeights (weights);

    const auto index = pickWeightedIndex (weights, random);
    if (index < 0 || index >= (int) candidates.size())
        return std::nullopt;

    return candidates[(size_t) index];
}

#include "WeightedChoice.h"

#include "AsciiText.h"
#include "BundleDiscovery.h"
#include "Catalogue.h"
#include "Quarantine.h"
#include "ScanFolders.h"
#include "../processor/DiagnosticLog.h"

#include <array>
#include <string>
#include <string_view>
#include <unordered_map>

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
constexpr int kindCount = 15;

// The hash of a key's UTF-8 bytes; the catalogue's facts keep it for each type's keys.
size_t hashKeyBytes (std::string_view bytes) noexcept { return std::hash<std::string_view>{}(bytes); }

// A history list as a look-up: the first position of each key, found by the key's hash, then
// confirmed by the key itself, which is built only then.
class KeyPositions
{
public:
    explicit KeyPositions (const juce::StringArray& keys) : list (keys)
    {
        for (int r = keys.size(); --r >= 0;)
            positions[hashKeyBytes (asciitext::bytesOf (keys[r]))] = r;
    }

    bool isEmpty() const noexcept { return list.isEmpty(); }

    template <typename MakeKey> int find (size_t hash, MakeKey&& makeKey) const
    {
        const auto found = positions.find (hash);

        if (found == positions.end())
            return -1;

        // Two keys with one hash: the list decides.
        const juce::String key = makeKey();
        return list[found->second] == key ? found->second : list.indexOf (key);
    }

private:
    const juce::StringArray& list;
    std::unordered_map<size_t, int> positions;
};

// The history as look-ups, and the family factor of each kind.
class RollWeigher
{
public:
    explicit RollWeigher (const RollHistory& h)
        : history (h), historyLength (h.rizazaz.size()), rizazaz (history.rizazaz), makers (history.makers)
    {
        for (int kind = 0; kind < kindCount; ++kind)
            familyPositions[(size_t) kind] = history.families.indexOf (getEffectKindName ((EffectKind) kind));
    }

    bool knowsPlugins() const noexcept { return ! rizazaz.isEmpty(); }
    bool knowsMakers() const noexcept { return ! makers.isEmpty(); }

    // The keys are the description's (makeRollHistoryKey, makeMakerKey), given by their hashes;
    // they are built only when a hash is in a list.
    double weigh (const juce::PluginDescription& description, EffectKind kind, size_t historyHash,
                  bool hasMakerKey, size_t makerHash) const
    {
        auto weight = static_cast<double> (kindWeight (kind));

        if (const auto r = rizazaz.find (historyHash, [&] { return makeRollHistoryKey (description); }); r >= 0)
            weight *= r / (double) juce::jmax (historyLength, 1) * 0.45 + 0.03;

        if (hasMakerKey)
            if (const auto r = makers.find (makerHash, [&] { return makeMakerKey (description); }); r >= 0)
                weight *= makerFactor (r);

        const auto k = (int) kind;
        if (const auto r = familyPositions[(size_t) (k >= 0 && k < kindCount ? k : (int) EffectKind::other)]; r >= 0)
            weight *= familyFactor (r);

        return floorRollWeight (weight);
    }

private:
    const RollHistory history;
    int historyLength;
    KeyPositions rizazaz, makers;
    std::array<int, kindCount> familyPositions {};
};

// The search folders as the last choice saw them, and a number that changes with them. Guarded by
// the catalogue lock.
int getSearchFoldersVersion (const juce::Array<juce::File>& folders)
{
    static juce::Array<juce::File> lastFolders;
    static int version = 0;

    if (version == 0 || folders != lastFolders)
    {
        lastFolders = folders;
        ++version;
    }

    return version;
}
} // namespace

// What every roll needs of one catalogue entry, worked out once: which of its types may be rolled
// at all (eligible with an empty filter), with their kinds and the hashes of their history keys,
// and whether the bundle lies in the search folders (again only when the folders change). The
// eligibility holds while the quarantine stays as it was, and the kinds and keys while the locale
// folds ASCII as it did. The types are named by their index in the entry, read only under the
// catalogue lock.
struct CatalogueRollFacts
{
    struct Type
    {
        int index;
        EffectKind kind;
        size_t historyHash, makerHash;
        bool hasMakerKey;
    };

    CatalogueRollFacts (const CatalogueEntry& entry, int quarantineVersionNow, bool foldsPlainlyNow)
        : quarantineVersion (quarantineVersionNow), foldedPlainly (foldsPlainlyNow)
    {
        // The bundle tests once per path: the types of an entry normally share it.
        juce::String lastPath;
        bool lastPathEligible = false;
        types.reserve ((size_t) entry.types.size());

        for (int index = 0; index < entry.types.size(); ++index)
        {
            const auto& type = entry.types.getReference (index);

            if (lastPath.isEmpty() || type.fileOrIdentifier != lastPath)
            {
                lastPath = type.fileOrIdentifier;
                lastPathEligible = isEligibleBundle (lastPath);
            }

            if (lastPathEligible && isEligibleType (type, {}))
            {
                const auto makerKey = hashMakerKey (type);
                types.push_back ({ index, classifyEffect (type.name, type.category), hashRollHistoryKey (type),
                                   makerKey.second, makerKey.first });
            }
        }
    }

    // The hash of makeRollHistoryKey's key, from the bytes it would hold.
    static size_t hashRollHistoryKey (const juce::PluginDescription& type)
    {
        if (auto& key = keyBuffer(); writeRollHistoryKeyBytes (type, key))
            return hashKeyBytes (key);

        return hashKeyBytes (asciitext::bytesOf (makeRollHistoryKey (type)));
    }

    // The hash of makeMakerKey's key and whether that key is empty.
    static std::pair<bool, size_t> hashMakerKey (const juce::PluginDescription& type)
    {
        if (auto& key = keyBuffer(); writeMakerKeyBytes (type, key))
            return { ! key.empty(), hashKeyBytes (key) };

        const auto key = makeMakerKey (type);
        return { key.isNotEmpty(), hashKeyBytes (asciitext::bytesOf (key)) };
    }

    // Each thread's buffer for the keys it hashes: no allocation once it has grown.
    static std::string& keyBuffer()
    {
        thread_local std::string buffer;
        return buffer;
    }

    std::vector<Type> types;
    int quarantineVersion;
    bool foldedPlainly;
    int foldersVersion = -1;
    bool inFolders = false;
};

namespace
{
// Calls use (the entry, a type of its facts) for every eligible catalogued type inside the search
// folders, in the catalogue's key order, then finish, all under the catalogue lock (and, for
// entries seen for the first time, the quarantine lock through the eligibility test).
template <typename Use, typename Finish>
void forEachEligibleCatalogued (const juce::String& nameFilter, Use&& use, Finish&& finish)
{
    const auto folders = getSearchFolders();

    const juce::ScopedLock sl (getCatalogueLock());
    loadCatalogue();
    const int foldersVersion = getSearchFoldersVersion (folders);
    // Read before any verdict: a bundle quarantined meanwhile changes it for the next call.
    const int quarantineVersion = getQuarantineVersion();
    // The calling thread's: facts worked out on a thread whose locale folds otherwise hold other keys.
    const bool foldsPlainly = asciitext::foldsPlainly();

    for (const auto& [key, entry] : getCatalogue())
    {
        if (entry.types.isEmpty())
            continue;

        if (entry.rollFacts == nullptr || entry.rollFacts->quarantineVersion != quarantineVersion
            || entry.rollFacts->foldedPlainly != foldsPlainly)
            entry.rollFacts = std::make_shared<CatalogueRollFacts> (entry, quarantineVersion, foldsPlainly);

        auto& facts = *entry.rollFacts;

        if (facts.foldersVersion != foldersVersion)
        {
            facts.inFolders = isInSearchFoldersUtf8 (key, folders);
            facts.foldersVersion = foldersVersion;
        }

        if (! facts.inFolders)
            continue;

        for (const auto& type : facts.types)
            if (juce::isPositiveAndBelow (type.index, entry.types.size())
                && matchesNameFilter (entry.types.getReference (type.index), nameFilter))
                use (entry, type);
    }

    finish();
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
    const RollWeigher weigher (history);

    // The keys are hashed only for lists that can hold them.
    const auto historyHash = weigher.knowsPlugins() ? CatalogueRollFacts::hashRollHistoryKey (description) : 0;
    const auto makerKey = weigher.knowsMakers() ? CatalogueRollFacts::hashMakerKey (description)
                                                : std::pair<bool, size_t> { false, 0 };
    return weigher.weigh (description, classifyEffect (description.name, description.category), historyHash,
                          makerKey.first, makerKey.second);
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
    forEachEligibleCatalogued ({}, [&count] (const auto&, const auto&) { ++count; }, [] {});
    return juce::jmax (count, knownBundleCount.load());
}

namespace
{
// Too few eligible types never roll from the catalogue, and enough always do; in between the
// question needs the bundle list.
std::optional<bool> isSettledByCount (int eligibleCount)
{
    if (eligibleCount < fewestForCatalogue)
        return false;
    if (eligibleCount >= enoughForCatalogue)
        return true;
    return std::nullopt;
}
} // namespace

bool shouldRollFromCatalogue (juce::VST3PluginFormat& vst3Format, int eligibleCount)
{
    if (const auto settled = isSettledByCount (eligibleCount))
        return *settled;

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
    // The history first, as its lock and the catalogue's are never held together; then the draw
    // is made, and the chosen type copied, while the catalogue lock still guards the entries'
    // own types.
    const RollWeigher weigher (getRollHistorySnapshot());

    struct Candidate
    {
        const juce::PluginDescription* description;
        const CatalogueRollFacts::Type* facts;
    };

    std::vector<Candidate> candidates;
    std::optional<juce::PluginDescription> choice;

    const auto collect = [&candidates] (const CatalogueEntry& entry, const CatalogueRollFacts::Type& type)
    { candidates.push_back ({ &entry.types.getReference (type.index), &type }); };

    const auto draw = [&]
    {
        std::vector<double> weights;
        weights.reserve (candidates.size());
        for (const auto& c : candidates)
            weights.push_back (weigher.weigh (*c.description, c.facts->kind, c.facts->historyHash, c.facts->hasMakerKey,
                                              c.facts->makerHash));

        capRollWeights (weights);

        if (const auto index = pickWeightedIndex (weights, random); index >= 0 && index < (int) candidates.size())
            choice = *candidates[(size_t) index].description;
    };

    // Too few or enough candidates settle the question without the bundle list or a log line.
    bool settled = false;
    forEachEligibleCatalogued (nameFilter, collect,
                               [&]
                               {
                                   const auto byCount = isSettledByCount ((int) candidates.size());
                                   settled = byCount.has_value();
                                   if (byCount == true)
                                       draw();
                               });

    if (settled)
        return choice;

    if (! shouldRollFromCatalogue (vst3Format, (int) candidates.size()))
        return std::nullopt;

    candidates.clear();
    forEachEligibleCatalogued (nameFilter, collect, draw);
    return choice;
}

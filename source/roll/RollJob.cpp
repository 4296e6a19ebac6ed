/*
 * Picks one VST3 effect for a roll on a pool thread and hands it to the message thread. When no
 * bundle filter is set, runRollJob first asks the catalogue. Otherwise it discovers the bundles,
 * shuffles them, and has scanLive enumerate them one at a time, weighting each bundle's eligible
 * types against the roll history. A draw is accepted when its weight clears a threshold that falls
 * with each step, and LiveScanAcceptance keeps the heaviest rejected draw as the fallback. The job
 * checks isCurrent against its generation between stages, and each message it posts checks again
 * before it touches the processor.
 */
#include "RollJob.h"

#include "BundleDiscovery.h"
#include "Catalogue.h"
#include "Classification.h"
#include "RollHistory.h"
#include "ScanTrace.h"
#include "VendorPresetFinders.h"
#include "VstPresetIndex.h"
#include "WeightedChoice.h"
#include "../processor/DiagnosticLog.h"
#include "../processor/LogText.h"

namespace
{
// The most bundles one live scan enumerates; a plug-in filter lifts this cap so that a filtered
// roll can reach every bundle.
constexpr int maxLiveScanBundles = 48;
// The weight a draw needs at the first step; getLiveScanThreshold lowers it linearly to zero at
// the last step.
constexpr double firstThreshold = 0.6;

juce::String readTrimmedEnvironment (const char* name, const juce::String& fallback = {})
{
    return juce::SystemStats::getEnvironmentVariable (name, fallback).trim();
}

juce::String readPluginFilter()
{
    return readTrimmedEnvironment ("VANTREL_PLUGIN_FILTER");
}

// VANTREL_BUNDLE_FILTER defaults to the plug-in filter, so a plug-in filter alone scans live.
juce::String readBundleFilter()
{
    return readTrimmedEnvironment ("VANTREL_BUNDLE_FILTER", readPluginFilter());
}

// The messages to the message thread: each owns what it carries and does nothing when the
// processor is gone or the generation moved on.
struct ChoiceReadyMessage
{
    juce::WeakReference<VantrelProcessor> processor;
    int generation;
    juce::PluginDescription choice;

    void operator()() const
    {
        if (isCurrent (processor, generation))
            processor->holdSpinThenLoad (choice, generation);
    }
};

struct NoRizazazMessage
{
    juce::WeakReference<VantrelProcessor> processor;
    int generation;

    void operator()() const
    {
        if (isCurrent (processor, generation))
            processor->setStatus (4, "No plug-ins in the folders being searched",
                                  "Open the gear and add the folder your VST3s are in.");
    }
};

struct EmptyRollMessage
{
    juce::WeakReference<VantrelProcessor> processor;
    int generation;

    void operator()() const
    {
        if (isCurrent (processor, generation))
            processor->setStatus (4, "The roll came up empty",
                                  "No eligible audio effect was found. Try Roll Again.");
    }
};

// Fisher-Yates, from the last entry down.
void shuffle (juce::StringArray& bundles, juce::Random& random)
{
    // Each pass swaps entry k with an index drawn from 0..k inclusive. With three bundles, entry 2
    // trades with any of the three, then entry 1 trades with entry 0 or stays.
    for (int k = bundles.size() - 1; k >= 1; --k)
    {
        const auto j = random.nextInt (k + 1);
        if (j != k)
        {
            const auto held = bundles[k];
            bundles.set (k, bundles[j]);
            bundles.set (j, held);
        }
    }
}

// The accepted type; empty when no step had a candidate or when the job was superseded.
std::optional<juce::PluginDescription> scanLive (const RollJob& job, const juce::StringArray& shuffledBundles,
                                                 juce::Random& random)
{
    const auto filter = readPluginFilter();
    const auto bundleFilter = readBundleFilter();
    const auto traceFile = getScanTraceFilePath();

    auto bundles = shuffledBundles;
    // A bundle filter that matches nothing leaves the whole shuffled list in place rather than
    // scanning nothing.
    if (bundleFilter.isNotEmpty())
    {
        juce::StringArray matching;
        for (const auto& bundle : bundles)
            if (bundle.containsIgnoreCase (bundleFilter))
                matching.add (bundle);
        if (! matching.isEmpty())
            bundles = matching;
    }

    const auto history = getRollHistorySnapshot();
    const int steps = filter.isNotEmpty() ? bundles.size() : juce::jmin (bundles.size(), maxLiveScanBundles);
    const auto shouldStop = rollJobShouldStop (job);

    LiveScanAcceptance acceptance (steps);

    for (int i = 0; i < steps; ++i)
    {
        // Checked before each enumeration, so a superseded roll stops between bundles; the stop
        // function also lets getBundleTypes end early.
        if (! isCurrent (job.processor, job.generation))
            return std::nullopt;

        const auto& path = bundles[i];
        const auto counter = "[" + juce::String (i + 1) + "/" + juce::String (steps) + "] ";
        logLine ("scan: enumerating " + counter + path);

        bool fromCatalogue = false;
        const auto types = getBundleTypes (path, fromCatalogue, shouldStop);
        logLine ("scan: enumerated  " + counter + juce::String (types.size()) + " type(s)" +
                 (fromCatalogue ? " (cached)" : ""));

        if (traceFile.isNotEmpty())
        {
            juce::StringArray lines;
            for (const auto& type : types)
                lines.add (formatTypeTraceLine (type));
            appendScanTraceLines (traceFile, lines);
        }

        std::vector<juce::PluginDescription> candidates;
        for (const auto& type : types)
            if (isEligible (type, filter))
                candidates.push_back (type);

        if (! candidates.empty())
        {
            std::vector<double> weights;
            for (const auto& candidate : candidates)
                weights.push_back (computeRollWeight (candidate, history));

            // One draw per bundle. Only that draw's weight is offered, not the bundle's best
            // candidate.
            const auto index = (size_t) pickWeightedIndex (weights, random);
            if (acceptance.offer (candidates[index], weights[index], i))
                return candidates[index];
        }
    }

    // The heaviest rejected draw, or nothing when no step had an eligible candidate.
    return acceptance.getFallback();
}
} // namespace

bool isCurrent (const juce::WeakReference<VantrelProcessor>& processor, int generation)
{
    auto* p = processor.get();
    return p != nullptr && p->getGeneration() == generation;
}

juce::VST3PluginFormat* getCurrentVst3Format (const juce::WeakReference<VantrelProcessor>& processor, int generation)
{
    return isCurrent (processor, generation) ? processor->getVst3Format() : nullptr;
}

void RollJob::operator()() const
{
    runRollJob (*this);
}

double getLiveScanThreshold (int step, int steps)
{
    // With 48 steps: step 0 gives 0.6, step 24 gives (1 − 24/47) × 0.6 ≈ 0.294, and step 47 gives
    // 0. jmax keeps a single-step scan from dividing by zero, which gives 0.6 at its only step.
    return (1.0 - step / (double) juce::jmax (steps - 1, 1)) * firstThreshold;
}

bool LiveScanAcceptance::offer (const juce::PluginDescription& draw, double weight, int step)
{
    if (weight >= getLiveScanThreshold (step, steps))
        return true;

    // A strictly heavier draw replaces the fallback, so among equal weights the earliest rejected
    // draw is kept.
    if (! fallback.has_value() || weight > fallbackWeight)
    {
        fallback = draw;
        fallbackWeight = weight;
    }
    return false;
}

std::function<bool()> rollJobShouldStop (const RollJob& job)
{
    // Captures copies of the weak reference and the generation, so the function stays usable after
    // the job object is gone.
    return [processor = job.processor, generation = job.generation]
    { return ! isCurrent (processor, generation); };
}

void runRollJob (const RollJob& job)
{
    auto* format = getCurrentVst3Format (job.processor, job.generation);
    if (format == nullptr)
        return;

    auto* processor = job.processor.get();

    // Built here on the pool thread, so that the install finds the .vstpreset index ready.
    getVstPresetIndex();

    if (! isCurrent (job.processor, job.generation))
        return;

    const auto filter = readPluginFilter();
    const auto bundleFilter = readBundleFilter();

    // A bundle filter has to enumerate live, so the catalogue shortcut is tried only without one.
    // The plug-in filter still applies to the catalogue choice.
    if (bundleFilter.isEmpty())
    {
        auto random = makeRollRandom (processor);
        if (const auto choice = chooseFromCatalogue (*format, random, filter))
        {
            logLine ("scan: chose " + logtext::quoted (choice->name) +
                     " from the cache - no enumeration needed");
            getVendorPresets (*choice);
            juce::MessageManager::callAsync (ChoiceReadyMessage{job.processor, job.generation, *choice});
            return;
        }
    }

    auto bundles = discoverBundles (*format);
    if (bundles.isEmpty())
    {
        juce::MessageManager::callAsync (NoRizazazMessage{job.processor, job.generation});
        return;
    }

    auto random = makeRollRandom (processor);
    shuffle (bundles, random);

    const auto accepted = scanLive (job, bundles, random);
    if (! accepted.has_value())
    {
        // scanLive also returns nothing when the roll was superseded; this check keeps that case
        // from posting an "empty roll" status.
        if (isCurrent (job.processor, job.generation))
            juce::MessageManager::callAsync (EmptyRollMessage{job.processor, job.generation});
        return;
    }

    logLine ("scan: selected " + logtext::quoted (accepted->name) + " | " + accepted->manufacturerName +
             " | " + accepted->category + " | " + accepted->fileOrIdentifier);
    appendScanTraceLines (getScanTraceFilePath(), {formatSelectedTraceLine (*accepted)});

    getVendorPresets (*accepted);

    {
        // Written after the live scan, under the catalogue lock, since getBundleTypes may have
        // enumerated bundles that the cache did not hold.
        const juce::ScopedLock sl (getCatalogueLock());
        saveCatalogue();
    }

    juce::MessageManager::callAsync (ChoiceReadyMessage{job.processor, job.generation, *accepted});
}

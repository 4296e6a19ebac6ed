// The catalogue choice over 5,000 types in 2,000 bundles (all in the search folders): repeated, the
// first over entries nothing is known of yet, and as a whole catalogue roll from requestRoll to the
// posted choice. None should walk the disk.

#include "BenchSupport.h"
#include "TestSupport.h"
#include "processor/VantrelProcessor.h"
#include "roll/Catalogue.h"
#include "roll/WeightedChoice.h"

#include <benchmark/benchmark.h>

using namespace vantrel::test;

namespace
{
constexpr int bundleCount = 2000;
constexpr int typeCount = 5000;

const char* const categories[] = { "Fx|Reverb", "Fx|Delay", "Fx|Dynamics", "Fx|EQ", "Fx|Analyzer", "Fx|Mastering",
                                   "Fx|Modulation", "Fx|Distortion", "Fx|Spatial", "Fx" };

// Empty bundle folders in ~/.vst3 and a catalogue entry for each, with 2 or 3 types a bundle,
// put in place by every benchmark that uses them: another may have replaced or changed entries.
void fillCatalogue()
{
    const auto vst3 = juce::File::getSpecialLocation (juce::File::userHomeDirectory).getChildFile (".vst3");
    const juce::ScopedLock sl (getCatalogueLock());
    loadCatalogue();

    int made = 0;
    for (int b = 0; b < bundleCount; ++b)
    {
        const auto maker = "Maker " + juce::String (b % 40);
        const auto bundle = vst3.getChildFile (maker).getChildFile ("Effect " + juce::String (b) + ".vst3");
        bundle.createDirectory();

        CatalogueEntry entry;
        entry.modTimeMs = bundle.getLastModificationTime().toMilliseconds();
        const int types = b < typeCount - 2 * bundleCount ? 3 : 2;
        for (int t = 0; t < types; ++t, ++made)
        {
            juce::PluginDescription d;
            d.name = "Effect " + juce::String (b) + " " + juce::String (t);
            d.pluginFormatName = "VST3";
            d.category = categories[made % (int) std::size (categories)];
            d.manufacturerName = maker;
            d.fileOrIdentifier = bundle.getFullPathName();
            d.uniqueId = made;
            d.numInputChannels = d.numOutputChannels = 2;
            entry.types.add (d);
        }
        getCatalogue()[bundle.getFullPathName().toStdString()] = entry;
    }
}

// The standard folders only (~/.vst3 among them), whatever an earlier benchmark chose.
vantrel::bench::ScopedScanFolders standardFolders() { return vantrel::bench::ScopedScanFolders ({ {}, true }); }

void BM_ChooseFromCatalogue (benchmark::State& state)
{
    const auto folders = standardFolders();
    fillCatalogue();
    juce::VST3PluginFormat format;
    auto random = makeRollRandom (&format);

    // The first choice over new entries works out what later ones find ready.
    const auto first = juce::Time::getMillisecondCounterHiRes();
    benchmark::DoNotOptimize (chooseFromCatalogue (format, random, {}));
    state.counters["first choice ms"] = juce::Time::getMillisecondCounterHiRes() - first;

    for (auto _ : state)
    {
        const auto choice = chooseFromCatalogue (format, random, {});
        if (! choice.has_value())
        {
            state.SkipWithError ("the catalogue gave no choice");
            break;
        }
        benchmark::DoNotOptimize (choice);
    }
}

// The first choice over a catalogue as it comes from the file: nothing is known yet of its
// entries (eligibility, kinds, history keys, search folders), as in the first roll of a process.
void BM_FirstChoiceFromCatalogue (benchmark::State& state)
{
    const auto folders = standardFolders();
    fillCatalogue();
    juce::VST3PluginFormat format;
    auto random = makeRollRandom (&format);

    for (auto _ : state)
    {
        state.PauseTiming();
        {
            const juce::ScopedLock sl (getCatalogueLock());
            for (auto& [path, entry] : getCatalogue())
                entry.rollFacts.reset();
        }
        state.ResumeTiming();

        const auto choice = chooseFromCatalogue (format, random, {});
        if (! choice.has_value())
        {
            state.SkipWithError ("the catalogue gave no choice");
            break;
        }
        benchmark::DoNotOptimize (choice);
    }
}

// requestRoll on the message thread to the choice arriving there; the choices are bundles without a
// library, so their loads fail afterwards, outside the timing.
void BM_CatalogueRollToChoice (benchmark::State& state)
{
    const auto folders = standardFolders();
    fillCatalogue();
    ScopedEnv spin ("VANTREL_MIN_SPIN_MS", juce::String ("0"));
    ScopedEnv prefetch ("VANTREL_PREFETCH", juce::String ("0"));

    VantrelProcessor p;
    auto* mm = juce::MessageManager::getInstance();

    for (auto _ : state)
    {
        const auto start = juce::Time::getMillisecondCounterHiRes();
        p.requestRoll();

        // Loading starts on the message thread the moment the choice arrives.
        while (p.getStatusSnapshot().phase == 1)
            mm->runDispatchLoopUntil (1);

        state.SetIterationTime ((juce::Time::getMillisecondCounterHiRes() - start) / 1000.0);

        const auto s = p.getStatusSnapshot();
        if (s.phase != 2 && ! s.title.startsWith ("Could not load"))
        {
            state.SkipWithError (s.title.toRawUTF8());
            break;
        }

        while (p.getStatusSnapshot().phase == 2)
            mm->runDispatchLoopUntil (1);
    }
}
} // namespace

BENCHMARK (BM_ChooseFromCatalogue)->Unit (benchmark::kMillisecond);
BENCHMARK (BM_FirstChoiceFromCatalogue)->Unit (benchmark::kMillisecond);
BENCHMARK (BM_CatalogueRollToChoice)->UseManualTime()->Unit (benchmark::kMillisecond)->Iterations (30);

// How long a rolled effect takes from its choice to the ready status, and how long its offline
// measurement takes, for the gain fixture.

#include "TestSupport.h"
#include "processor/OfflineMeasurement.h"
#include "processor/VantrelProcessor.h"
#include "roll/BundleDiscovery.h"

#include <benchmark/benchmark.h>

using namespace vantrel::test;

namespace
{
void BM_ChoiceToReady (benchmark::State& state)
{
    ScopedEnv spin ("VANTREL_MIN_SPIN_MS", juce::String ("0"));
    ScopedEnv prefetch ("VANTREL_PREFETCH", juce::String ("0"));
    const auto gain = describeFixture ("Test Gain");

    VantrelProcessor p;
    p.prepareToPlay (48000.0, 512);

    for (auto _ : state)
    {
        // A waiting choice: the roll takes it and starts no search of its own, whatever the folders hold.
        p.storePrefetchedChoice (gain, p.getGeneration(), getDiscoveryRound());
        const auto serial = p.getStatusSnapshot().serial;

        const auto start = juce::Time::getMillisecondCounterHiRes();
        p.requestRoll();

        while (p.getStatusSnapshot().serial == serial && p.getStatusSnapshot().phase != 4)
            juce::MessageManager::getInstance()->runDispatchLoopUntil (1);

        state.SetIterationTime ((juce::Time::getMillisecondCounterHiRes() - start) / 1000.0);

        if (p.getStatusSnapshot().phase != 3)
        {
            state.SkipWithError ("the gain fixture did not install");
            break;
        }
    }
}

void BM_MeasurePluginOffline (benchmark::State& state)
{
    auto instance = createInstance (describeFixture ("Test Gain"), 48000.0, 512);

    for (auto _ : state)
        benchmark::DoNotOptimize (measurePluginOffline (*instance, 48000.0, 512));
}
} // namespace

BENCHMARK (BM_ChoiceToReady)->UseManualTime()->Unit (benchmark::kMillisecond)->Iterations (30);
BENCHMARK (BM_MeasurePluginOffline)->Unit (benchmark::kMillisecond);

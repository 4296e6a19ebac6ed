// The .vstpreset index over a large preset tree, and a whole preset choice on the programs fixture.

#include "TestSupport.h"
#include "roll/PresetChoice.h"
#include "roll/VstPresetIndex.h"

#include <benchmark/benchmark.h>

using namespace vantrel::test;

namespace
{
// 5,000 presets of 50 effects under one root, written once per process.
juce::File getLargePresetTree()
{
    static const juce::File root = []
    {
        const auto folder = juce::File::getSpecialLocation (juce::File::tempDirectory)
                                .getChildFile ("vantrel-bench-presets")
                                .getChildFile ("VST3 Presets");
        folder.deleteRecursively();

        juce::MemoryBlock header;
        {
            juce::MemoryOutputStream out (header, false);
            out.write ("VST3", 4);
            out.writeInt (1);
            out.write ("0123456789ABCDEF0123456789ABCDEF", 32);
            out.writeInt64 (0);
            for (int i = 0; i < 200; ++i)
                out.writeByte ((char) i);
        }

        for (int effect = 0; effect < 50; ++effect)
        {
            const auto effectFolder = folder.getChildFile ("Maker " + juce::String (effect % 7))
                                          .getChildFile ("Effect " + juce::String (effect));
            effectFolder.createDirectory();
            for (int preset = 0; preset < 100; ++preset)
                effectFolder.getChildFile ("Preset " + juce::String (preset) + ".vstpreset")
                    .replaceWithData (header.getData(), header.getSize());
        }
        return folder;
    }();
    return root;
}

// The work of getVstPresetIndex's first call, the only one that walks: the walk and the header
// reads. (The index itself is built once per process, and another benchmark may build it first.)
void BM_VstPresetIndexBuild5000 (benchmark::State& state)
{
    const juce::Array<juce::File> roots { getLargePresetTree() };
    size_t entries = 0;

    for (auto _ : state)
        entries = collectVstPresetEntries (roots).size();

    state.counters["entries"] = (double) entries;
}
BENCHMARK (BM_VstPresetIndexBuild5000)->Unit (benchmark::kMillisecond);

void BM_ChoosePresetOnPrograms (benchmark::State& state)
{
    const auto description = describeFixture ("Test Programs");
    getVstPresetIndex();

    for (auto _ : state)
    {
        state.PauseTiming();
        auto instance = createInstance (description);
        state.ResumeTiming();

        benchmark::DoNotOptimize (choosePreset (*instance, description, 44100.0, 512));

        state.PauseTiming();
        instance.reset();
        state.ResumeTiming();
    }
}
BENCHMARK (BM_ChoosePresetOnPrograms)->Unit (benchmark::kMillisecond);
} // namespace

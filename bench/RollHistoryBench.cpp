// The roll history at its longest (40 plug-ins, 3 makers, 3 families): its text written and read
// back, and a whole record with the file rewritten, as every rolled install does. And a damaged
// history whose one name is a long line full of backslashes and line breaks, written quoted and
// read back, at 64 KB and at 1 MB.

#include "roll/RollHistory.h"

#include <benchmark/benchmark.h>

namespace
{
juce::PluginDescription makeBenchType (int i)
{
    juce::PluginDescription d;
    d.name = "Effect " + juce::String (i);
    d.category = i % 2 == 0 ? "Fx|Reverb" : "Fx|Delay";
    d.manufacturerName = "Maker " + juce::String (i % 5);
    d.fileOrIdentifier = "/home/someone/.vst3/Maker " + juce::String (i % 5) + "/Effect " + juce::String (i) + ".vst3";
    return d;
}

RollHistory makeFullHistory()
{
    RollHistory history;
    for (int i = 0; i < 40; ++i)
    {
        const auto d = makeBenchType (i);
        history.record (makeRollHistoryKey (d), makeMakerKey (d), classifyEffect (d.name, d.category), 40);
    }
    return history;
}

void BM_WriteRollHistoryText (benchmark::State& state)
{
    const auto history = makeFullHistory();
    for (auto _ : state)
        benchmark::DoNotOptimize (writeRollHistoryText (history));
}

void BM_ReadRollHistoryText (benchmark::State& state)
{
    const auto text = writeRollHistoryText (makeFullHistory());
    for (auto _ : state)
    {
        RollHistory read;
        readRollHistoryText (text, read);
        benchmark::DoNotOptimize (read);
    }
}

// A name of about the given size that is written quoted: three escapes in every 15 bytes.
RollHistory makeLongQuotedNameHistory (int bytes)
{
    const juce::String unit ("C:\\Plug-Ins\\Fx\n");
    RollHistory history;
    history.rizazaz.add (juce::String::repeatedString (unit, juce::jmax (1, bytes / unit.length())));
    history.makers.add ("maker");
    history.families.add ("reverb");
    return history;
}

void BM_WriteLongQuotedName (benchmark::State& state)
{
    const auto history = makeLongQuotedNameHistory ((int) state.range (0));
    for (auto _ : state)
        benchmark::DoNotOptimize (writeRollHistoryText (history));
    state.SetBytesProcessed ((int64_t) state.iterations() * state.range (0));
}

void BM_ReadLongQuotedName (benchmark::State& state)
{
    const auto text = writeRollHistoryText (makeLongQuotedNameHistory ((int) state.range (0)));
    for (auto _ : state)
    {
        RollHistory read;
        readRollHistoryText (text, read);
        benchmark::DoNotOptimize (read);
    }
    state.SetBytesProcessed ((int64_t) state.iterations() * state.range (0));
}

void BM_RecordRoll (benchmark::State& state)
{
    for (int i = 0; i < 40; ++i)
        recordRoll (makeBenchType (i), 160);

    int i = 0;
    for (auto _ : state)
        recordRoll (makeBenchType (i++ % 50), 160);
}
} // namespace

BENCHMARK (BM_WriteRollHistoryText)->Unit (benchmark::kMicrosecond);
BENCHMARK (BM_ReadRollHistoryText)->Unit (benchmark::kMicrosecond);
BENCHMARK (BM_RecordRoll)->Unit (benchmark::kMicrosecond);
BENCHMARK (BM_WriteLongQuotedName)->Arg (64 << 10)->Arg (1 << 20)->Unit (benchmark::kMillisecond);
BENCHMARK (BM_ReadLongQuotedName)->Arg (64 << 10)->Arg (1 << 20)->Unit (benchmark::kMillisecond);

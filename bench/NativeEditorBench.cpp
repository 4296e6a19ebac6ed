// One frame of the native editor's paint at the design size of an empty drawer: while rolling, the
// whole window (what a state change repaints) and the die region alone (what each 60 Hz tick
// repaints); when idle, the die region over the rack picture. "frame_share_%" is the paint's share
// of a 16.7 ms frame: the rest of the message thread's time stays free.

#include "TestSupport.h"
#include "editors/VantrelEditor.h"
#include "processor/VantrelProcessor.h"

#include <benchmark/benchmark.h>

namespace
{
void paintFrames (benchmark::State& state, EditorState wanted, bool dieRegionOnly)
{
    const auto empty = vantrel::test::getTestHome().getChildFile ("empty-vst3");
    empty.createDirectory();

    VantrelProcessor processor;
    processor.setScanFolders ({ empty.getFullPathName() }, false);

    double clockMs = 0.0;
    VantrelEditor editor (processor);
    editor.setClock ([&] { return clockMs; });
    editor.stopTimer();
    processor.requestRoll(); // rolling from here on: the roll's answer is never pumped

    if (wanted == EditorState::idle)
    {
        processor.setStatus (0, "Ready", {});
        editor.changeListenerCallback (nullptr);
    }

    if (editor.getState() != wanted)
    {
        state.SkipWithError ("the editor is not in the wanted state");
        return;
    }

    juce::Image frame (juce::Image::RGB, editor.getWidth(), editor.getHeight(), true);
    const auto area = dieRegionOnly ? editor.getDieRepaintArea() : editor.getLocalBounds();
    double paintMs = 0.0;

    for (auto _ : state)
    {
        clockMs += 1000.0 / 60.0;
        editor.timerCallback();

        const auto start = juce::Time::getMillisecondCounterHiRes();
        {
            juce::Graphics g (frame);
            g.reduceClipRegion (area);
            editor.paintEntireComponent (g, false);
        }
        paintMs += juce::Time::getMillisecondCounterHiRes() - start;
        benchmark::DoNotOptimize (frame.getPixelAt (area.getCentreX(), area.getCentreY()));
    }

    const auto meanMs = paintMs / (double) juce::jmax ((benchmark::IterationCount) 1, state.iterations());
    state.counters["paint_ms"] = meanMs;
    state.counters["frame_share_%"] = 100.0 * meanMs / (1000.0 / 60.0);
    state.counters["pixels"] = (double) (area.getWidth() * area.getHeight());
}

void BM_NativeEditorPaintRollingFrame (benchmark::State& state) { paintFrames (state, EditorState::rolling, false); }
void BM_NativeEditorPaintRollingDieRegion (benchmark::State& state) { paintFrames (state, EditorState::rolling, true); }
void BM_NativeEditorPaintIdleDieRegion (benchmark::State& state) { paintFrames (state, EditorState::idle, true); }
} // namespace

BENCHMARK (BM_NativeEditorPaintRollingFrame)->Unit (benchmark::kMillisecond);
BENCHMARK (BM_NativeEditorPaintRollingDieRegion)->Unit (benchmark::kMillisecond);
BENCHMARK (BM_NativeEditorPaintIdleDieRegion)->Unit (benchmark::kMillisecond);

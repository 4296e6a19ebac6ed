// One frame of the native editor's paint at the design size of an empty drawer: while rolling, the
// whole window (what a state change repaints) and the die region alone (what each 60 Hz tick
// repaints); when idle, the die region over the rack picture; while a fixture's roll lands, what a
// tick repaints while the drawer pops in. "frame_share_%" is the paint's share of a 16.7 ms frame:
// the rest of the message thread's time stays free.

#include "TestSupport.h"
#include "editors/VantrelEditor.h"
#include "processor/VantrelProcessor.h"

#include <benchmark/benchmark.h>

namespace
{
using vantrel::test::ScopedEnv;

double timePaint (VantrelEditor& editor, juce::Image& frame, juce::Rectangle<int> area)
{
    const auto start = juce::Time::getMillisecondCounterHiRes();
    {
        juce::Graphics g (frame);
        g.reduceClipRegion (area);
        editor.paintEntireComponent (g, false);
    }
    const auto elapsed = juce::Time::getMillisecondCounterHiRes() - start;
    benchmark::DoNotOptimize (frame.getPixelAt (area.getCentreX(), area.getCentreY()));
    return elapsed;
}

void report (benchmark::State& state, double paintMs, juce::Rectangle<int> area)
{
    const auto meanMs = paintMs / (double) juce::jmax ((benchmark::IterationCount) 1, state.iterations());
    state.counters["paint_ms"] = meanMs;
    state.counters["frame_share_%"] = 100.0 * meanMs / (1000.0 / 60.0);
    state.counters["pixels"] = (double) (area.getWidth() * area.getHeight());
}

// A processor whose only search folder holds the fixtures named, and a native editor over it on a
// clock of the benchmark's own, its timer stopped.
struct EditorOverFixtures
{
    explicit EditorOverFixtures (const juce::StringArray& names)
    {
        folder.deleteRecursively();
        folder.createDirectory();

        for (const auto& name : names)
        {
            const auto bundle = vantrel::test::getFixtureBundle (name);
            bundle.copyDirectoryTo (folder.getChildFile (bundle.getFileName()));
        }

        processor.setScanFolders ({ folder.getFullPathName() }, false);
        editor = std::make_unique<VantrelEditor> (processor);
        editor->setClock ([this] { return clockMs; });
        editor->stopTimer();
    }

    ScopedEnv noSpin { "VANTREL_MIN_SPIN_MS", juce::String ("0") };
    juce::File folder = vantrel::test::getTestHome().getChildFile ("bench-vst3");
    VantrelProcessor processor;
    double clockMs = 100000.0;
    std::unique_ptr<VantrelEditor> editor;
};

void paintFrames (benchmark::State& state, EditorState wanted, bool dieRegionOnly)
{
    EditorOverFixtures rig ({});
    auto& editor = *rig.editor;
    rig.processor.requestRoll(); // rolling from here on: the roll's answer is never pumped

    if (wanted == EditorState::idle)
    {
        rig.processor.setStatus (0, "Ready", {});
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
        rig.clockMs += 1000.0 / 60.0;
        editor.timerCallback();
        paintMs += timePaint (editor, frame, area);
    }

    report (state, paintMs, area);
}

void paintLandingTicks (benchmark::State& state)
{
    EditorOverFixtures rig ({ "Test Gain" });
    auto& editor = *rig.editor;

    if (! vantrel::test::pumpUntil ([&] { return editor.getState() == EditorState::landing; }, 30000))
    {
        state.SkipWithError ("the roll did not land");
        return;
    }

    juce::Image frame (juce::Image::RGB, editor.getWidth(), editor.getHeight(), true);
    const auto landed = editor.getLandingStartMs();
    juce::Rectangle<int> area;
    double paintMs = 0.0;
    int tick = 0;

    for (auto _ : state)
    {
        rig.clockMs = landed + std::fmod (++tick * 1000.0 / 60.0, 1000.0 * 0.42);
        area = editor.getTickRepaintArea().getBounds();
        paintMs += timePaint (editor, frame, area);
    }

    report (state, paintMs, area);
}

void BM_NativeEditorPaintRollingFrame (benchmark::State& state) { paintFrames (state, EditorState::rolling, false); }
void BM_NativeEditorPaintRollingDieRegion (benchmark::State& state) { paintFrames (state, EditorState::rolling, true); }
void BM_NativeEditorPaintIdleDieRegion (benchmark::State& state) { paintFrames (state, EditorState::idle, true); }
void BM_NativeEditorPaintLandingTick (benchmark::State& state) { paintLandingTicks (state); }
} // namespace

BENCHMARK (BM_NativeEditorPaintRollingFrame)->Unit (benchmark::kMillisecond);
BENCHMARK (BM_NativeEditorPaintRollingDieRegion)->Unit (benchmark::kMillisecond);
BENCHMARK (BM_NativeEditorPaintIdleDieRegion)->Unit (benchmark::kMillisecond);
BENCHMARK (BM_NativeEditorPaintLandingTick)->Unit (benchmark::kMillisecond);

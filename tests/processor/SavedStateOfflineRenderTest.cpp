// A render off real time that starts right after a restore waits for the restored effect. Here:
// every way a restore ends lets the waiting block go long before the bound, and nothing else waits.

#include "RollTestSupport.h"
#include "processor/RestoreWait.h"

#include <atomic>
#include <chrono>
#include <functional>
#include <thread>

using namespace vantrel::test;

namespace
{
juce::MemoryBlock stateNaming (const juce::PluginDescription& description)
{
    juce::XmlElement root ("VANTREL_STATE");
    root.setAttribute ("version", 1);
    root.createNewChildElement ("PEAK_MATCH")->setAttribute ("on", 0);
    root.addChildElement (description.createXml().release());
    juce::MemoryBlock block;
    juce::AudioProcessor::copyXmlToBinary (root, block);
    return block;
}

enum class RenderThread
{
    own,
    message
};

struct RestoreEnd
{
    const char* what;
    bool offline;
    RenderThread thread;
    bool missingBundle;
    // What the message thread does while the render's first block may be waiting.
    std::function<void (VantrelProcessor&)> meanwhile;
    bool effectHeard;
};

bool reachesPhase (VantrelProcessor& p, int phase)
{
    return pumpUntil ([&] { return p.getStatusSnapshot().phase == phase; }, 15000);
}
} // namespace

TEST (SavedStateOfflineRender, EveryEndOfTheRestoreLetsTheWaitingBlockGoAndNothingElseWaits)
{
    ScopedEnv prefetch ("VANTREL_PREFETCH", juce::String ("0"));
    ScopedEnv fade ("VANTREL_MATCH_FADE_MS", juce::String ("0"));

    // A restore loads only from the search folders: the effect is a copy in ~/.vst3, and the gone
    // bundle was there too.
    auto thrower = describeFixture ("Test Thrower");
    thrower.fileOrIdentifier = copyBundleToUserVst3 (getFixtureBundle ("Test Thrower")).getFullPathName();

    auto missing = describeFixture ("Test Programs");
    missing.name = "Gone";
    missing.fileOrIdentifier = getTestHome().getChildFile (".vst3/Gone.vst3").getFullPathName();

    const RestoreEnd cases[] = {
        { "installed", true, RenderThread::own, false, [] (VantrelProcessor& p) { EXPECT_TRUE (reachesPhase (p, 3)); },
          true },
        { "failed: the bundle is gone", true, RenderThread::own, true,
          [] (VantrelProcessor& p) { EXPECT_TRUE (reachesPhase (p, 4)); }, false },
        { "dropped by a roll", true, RenderThread::own, false, [] (VantrelProcessor& p) { p.requestRoll(); }, false },
        { "released by the host, then installed", true, RenderThread::own, false,
          [] (VantrelProcessor& p)
          {
              p.releaseResources();
              EXPECT_TRUE (reachesPhase (p, 3));
          },
          false },
        // Nothing ends the restore in these two: the block must not wait at all.
        { "real time", false, RenderThread::own, false, [] (VantrelProcessor&) {}, false },
        { "rendered on the message thread", true, RenderThread::message, false, [] (VantrelProcessor&) {}, false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);

        VantrelProcessor p;
        p.setNonRealtime (c.offline);
        p.prepareToPlay (44100.0, 512);
        const auto state = stateNaming (c.missingBundle ? missing : thrower);
        p.setStateInformation (state.getData(), (int) state.getSize());

        juce::AudioBuffer<float> buffer (2, 512);
        fillSine (buffer, 44100.0, 441.0, 0.5f);
        const juce::AudioBuffer<float> input (buffer);
        std::atomic<double> blockMs { -1.0 };

        const auto renderBlock = [&]
        {
            juce::MidiBuffer midi;
            const auto start = std::chrono::steady_clock::now();
            p.processBlock (buffer, midi);
            blockMs = std::chrono::duration<double, std::milli> (std::chrono::steady_clock::now() - start).count();
        };

        if (c.thread == RenderThread::message)
        {
            renderBlock();
        }
        else
        {
            std::thread render (renderBlock);

            // Not dispatching, so the restore stays pending while the block goes into its wait.
            std::this_thread::sleep_for (std::chrono::milliseconds (300));
            c.meanwhile (p);
            render.join();
        }

        // Without the end of the restore reaching it, the block would have waited the whole bound.
        EXPECT_LT (blockMs.load(), (double) RestoreWait::maxWaitMs);

        // "Test Thrower" halves the level, as an effect at -6 dB does.
        if (c.effectHeard)
            EXPECT_LT (secondHalfLevelRatio (buffer, input), 0.5f) << "the block ran through the restored effect";
        else
            EXPECT_GT (secondHalfLevelRatio (buffer, input), 0.7f) << "the block passed the input";
    }
}

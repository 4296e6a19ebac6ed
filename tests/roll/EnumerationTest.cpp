// Enumeration on the message thread under the in-flight marker, and the pool thread's wait for it.

#include "TestSupport.h"
#include "roll/BundleEnumeration.h"
#include "roll/Catalogue.h"
#include "roll/SettingsFolder.h"

#include <atomic>
#include <regex>
#include <thread>

using namespace vantrel::test;

TEST (Enumeration, OnTheMessageThreadItRunsAtOnceAndNeverAsksToCancel)
{
    const auto gain = getFixtureBundle ("Test Gain").getFullPathName();
    int asked = 0;

    const auto types = findAllTypesOnMessageThread (gain, [&] { ++asked; return true; });

    ASSERT_EQ (types.size(), 1);
    EXPECT_EQ (types[0].name, "Test Gain");
    EXPECT_EQ (asked, 0);
    EXPECT_FALSE (getInflightFile().exists());

    const auto lines = readLogTexts ("scan: loaded Test Gain.vst3 -> ");
    ASSERT_EQ (lines.size(), 1);
    // The elapsed time as %g writes it: up to six significant digits, no trailing zeros.
    const std::regex expected (R"(scan: loaded Test Gain\.vst3 -> 1 type\(s\) in \d+(\.\d*[1-9])?(e-\d\d)? ms)");
    EXPECT_TRUE (std::regex_match (lines[0].toStdString(), expected)) << lines[0];
}

TEST (Enumeration, APoolThreadHandsItToTheMessageThread)
{
    const auto mono = getFixtureBundle ("Test Mono").getFullPathName();
    std::atomic<bool> finished { false };
    std::atomic<bool> askedOnMessageThread { false };
    juce::Array<juce::PluginDescription> types;

    std::thread worker ([&]
    {
        types = findAllTypesOnMessageThread (mono, [&]
        {
            if (juce::MessageManager::getInstance()->isThisTheMessageThread())
                askedOnMessageThread = true;
            return false;
        });
        finished = true;
    });

    EXPECT_TRUE (pumpUntil ([&] { return finished.load(); }, 20000));
    worker.join();

    ASSERT_EQ (types.size(), 1);
    EXPECT_EQ (types[0].name, "Test Mono");
    EXPECT_FALSE (askedOnMessageThread.load());
    EXPECT_EQ (readLogTexts ("scan: loaded Test Mono.vst3 -> ").size(), 1);
    EXPECT_FALSE (getInflightFile().exists());
}

// The message thread hangs inside the bundle; a controller thread watches the marker, cancels the
// waiting thread and, once that has given up, lets the bundle return.
TEST (Enumeration, WaitingThreadGivesUpOnAHangingBundle)
{
    const auto hang = getRawFixtureBundle ("Test Hang").getFullPathName();
    const auto release = getTestHome().getChildFile ("release-the-hang");
    const ScopedEnv releaseEnv ("VANTREL_FIXTURE_HANG_RELEASE", release.getFullPathName());

    std::atomic<bool> cancel { false };
    std::atomic<int> cancelAsked { 0 };
    std::atomic<bool> workerDone { false };
    std::atomic<bool> controllerDone { false };
    juce::Array<juce::PluginDescription> types;
    bool fromCatalogue = true;

    std::thread worker ([&]
    {
        types = getBundleTypes (hang, fromCatalogue, [&]
        {
            ++cancelAsked;
            return cancel.load();
        });
        workerDone = true;
    });

    juce::String markerWhileHanging;
    bool returnedWhileHanging = false;
    double msFromCancelToReturn = -1.0;

    std::thread controller ([&]
    {
        const auto marker = getInflightFile();
        for (int i = 0; i < 400 && ! marker.existsAsFile(); ++i)
            juce::Thread::sleep (50);

        juce::Thread::sleep (300);  // several slices go by without a cancel
        markerWhileHanging = marker.loadFileAsString();
        const int askedBeforeCancel = cancelAsked.load();

        const auto cancelledAt = juce::Time::getMillisecondCounterHiRes();
        cancel = true;

        for (int i = 0; i < 2000 && ! workerDone.load(); ++i)
            juce::Thread::sleep (1);

        if (workerDone.load())
            msFromCancelToReturn = juce::Time::getMillisecondCounterHiRes() - cancelledAt;

        returnedWhileHanging = workerDone.load() && marker.existsAsFile() && askedBeforeCancel >= 1;
        release.create();
        controllerDone = true;
    });

    // The posted enumeration runs in here and blocks this thread until the controller releases it.
    const juce::String loadedLine = "scan: loaded Test Hang.vst3 -> ";
    EXPECT_TRUE (pumpUntil ([&] { return controllerDone.load() && readLogTexts (loadedLine).size() == 1; }, 60000));
    worker.join();
    controller.join();

    EXPECT_EQ (markerWhileHanging, hang);
    EXPECT_TRUE (returnedWhileHanging);
    EXPECT_GE (msFromCancelToReturn, 0.0);
    EXPECT_LT (msFromCancelToReturn, 1000.0);  // one 100 ms slice, with room for a loaded machine
    EXPECT_TRUE (types.isEmpty());
    EXPECT_FALSE (fromCatalogue);

    // The abandoned enumeration still finished with its marker and line, and nothing was stored.
    EXPECT_FALSE (getInflightFile().exists());
    EXPECT_TRUE (readLogTexts (loadedLine)[0].startsWith (loadedLine + "0 type(s) in "));
    const juce::ScopedLock sl (getCatalogueLock());
    EXPECT_EQ (getCatalogue().count (hang.toStdString()), 0u);
}

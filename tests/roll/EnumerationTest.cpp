// Enumeration on the message thread under the in-flight marker, and the pool thread's wait for it.

#include "TestSupport.h"
#include "roll/BundleEnumeration.h"
#include "roll/Catalogue.h"
#include "roll/Quarantine.h"
#include "roll/SettingsFolder.h"

#include <array>
#include <atomic>
#include <optional>
#include <regex>
#include <thread>

using namespace vantrel::test;

TEST (Enumeration, OnTheMessageThreadItRunsAtOnceAndNeverAsksToCancel)
{
    const auto gain = getFixtureBundle ("Test Gain").getFullPathName();
    int asked = 0;

    const auto types = findAllTypesOnMessageThread (gain, [&] { ++asked; return true; });

    ASSERT_TRUE (types.has_value());
    ASSERT_EQ (types->size(), 1);
    EXPECT_EQ (types->getReference (0).name, "Test Gain");
    EXPECT_EQ (asked, 0);
    EXPECT_FALSE (getOwnInflightFile().exists());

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
    std::optional<juce::Array<juce::PluginDescription>> types;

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

    ASSERT_TRUE (types.has_value());
    ASSERT_EQ (types->size(), 1);
    EXPECT_EQ (types->getReference (0).name, "Test Mono");
    EXPECT_FALSE (askedOnMessageThread.load());
    EXPECT_EQ (readLogTexts ("scan: loaded Test Mono.vst3 -> ").size(), 1);
    EXPECT_FALSE (getOwnInflightFile().exists());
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
        const auto marker = getOwnInflightFile();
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
    EXPECT_FALSE (getOwnInflightFile().exists());
    EXPECT_TRUE (readLogTexts (loadedLine)[0].startsWith (loadedLine + "0 type(s) in "));
    const juce::ScopedLock sl (getCatalogueLock());
    EXPECT_EQ (getCatalogue().count (hang.toStdString()), 0u);
}

// The module throws out of its factory function, through JUCE's enumeration. The waiting pool
// thread hears of it at once, the bundle is not catalogued and gets a strike; the second failure
// quarantines it, and then it is never loaded again.
TEST (Enumeration, AThrowingBundleFailsWithAStrikeThenAQuarantine)
{
    const auto thrower = getRawFixtureBundle ("Test Throwing Module").getFullPathName();
    const juce::String failedLine = "scan: FAILED to load Test Throwing Module.vst3 - it threw \"Test Thrower refuses to "
                                    "make a factory\" after ";

    std::atomic<bool> finished { false };
    juce::Array<juce::PluginDescription> types;
    bool fromCatalogue = true;
    const auto giveUpAt = juce::Time::getMillisecondCounter() + 20000;

    std::thread worker ([&]
    {
        types = getBundleTypes (thrower, fromCatalogue, [&] { return juce::Time::getMillisecondCounter() > giveUpAt; });
        finished = true;
    });

    EXPECT_TRUE (pumpUntil ([&] { return finished.load(); }, 30000));
    worker.join();
    EXPECT_LT (juce::Time::getMillisecondCounter(), giveUpAt) << "the waiting thread was told, not cancelled";

    EXPECT_TRUE (types.isEmpty());
    EXPECT_FALSE (fromCatalogue);
    ASSERT_EQ (readLogTexts ("scan: FAILED to load ").size(), 1);
    EXPECT_TRUE (readLogTexts ("scan: FAILED to load ")[0].startsWith (failedLine));
    EXPECT_TRUE (readLogTexts ("scan: loaded ").isEmpty());
    EXPECT_EQ (readLogTexts ("scan: \""),
               juce::StringArray ("scan: \"" + thrower
                                  + "\" failed while being catalogued. Noted, not blocked. If it happens again with "
                                    "the same bundle, that bundle is quarantined."));
    EXPECT_EQ (getStrikesFile().loadFileAsString(), thrower);
    EXPECT_FALSE (getOwnInflightFile().exists()) << "the verdict is on disk, so the marker has gone";
    EXPECT_FALSE (isQuarantined (thrower));
    {
        const juce::ScopedLock sl (getCatalogueLock());
        EXPECT_EQ (getCatalogue().count (thrower.toStdString()), 0u);
    }

    // Second failure, this time on the message thread itself.
    EXPECT_TRUE (getBundleTypes (thrower, fromCatalogue, {}).isEmpty());
    EXPECT_EQ (readLogTexts ("scan: FAILED to load ").size(), 2);
    EXPECT_EQ (readLogTexts ("scan: QUARANTINED \""),
               juce::StringArray ("scan: QUARANTINED \"" + thrower
                                  + "\" - the second time cataloguing it failed. It will not be enumerated again. "
                                    "Delete its line from "
                                  + getQuarantineFile().getFullPathName() + " to retry it."));
    EXPECT_TRUE (isQuarantined (thrower));
    EXPECT_EQ (getQuarantineFile().loadFileAsString(), thrower);
    EXPECT_EQ (getStrikesFile().loadFileAsString(), juce::String());
    EXPECT_FALSE (getOwnInflightFile().exists());

    EXPECT_TRUE (getBundleTypes (thrower, fromCatalogue, {}).isEmpty());
    EXPECT_EQ (readLogTexts ("scan: FAILED to load ").size(), 2) << "a quarantined bundle is not loaded";
}

namespace
{
// A class's names as its factory gives them. A name may fill its array, 64 units with no terminator,
// followed in the class info by fields that are not zero: it is read to the array's end and no
// further, a surrogate pair in its last two units included.
struct FactoryNames
{
    const char* bundle;
    juce::String unicode;
    juce::String eightBit;
};

const FactoryNames twoNames[] = {
    { "Test Two Names",
      L"Test Zwei Namen \u00dc \u4e8c\u3064\u306e\u540d\u524d \u0627\u0633\u0645\u0627\u0646",
      "Test Two Names" },
    { "Test Full Names",
      L"Test Volle Namen \u00dc \U0001D11E \u4e8c\u3064\u306e\u540d\u524d \u0627\u0633\u0645\u0627\u0646, "
      L"alle 64 Einheiten gef\u00fcllt! \U0001D11E",
      "Test Full Names: this 8-bit class name fills all 64 of its chars" },
};

const FactoryNames utf16Only[] = {
    { "Test UTF-16 Only", L"Test Nur UTF-16 \u00c5\u0159 \u5bbd\u5b57\u540d\u3060\u3051", {} },
    { "Test Full UTF-16 Only",
      L"Test Nur UTF-16, voll \u00c5\u0159 \u5bbd\u5b57\u540d\u3060\u3051 \U0001D11E, alle 64 Einheiten im Namen \U0001D11E",
      {} },
};

// The bundle as built, with its moduleinfo.json, and a copy without one, listed from the factory.
std::array<juce::File, 2> withAndWithoutModuleInfo (const FactoryNames& names)
{
    const auto withModuleInfo = getRawFixtureBundle (names.bundle);
    const auto withoutModuleInfo = copyBundleToUserVst3 (withModuleInfo, juce::String (names.bundle) + " Bare");
    EXPECT_TRUE (withoutModuleInfo.getChildFile ("Contents/Resources/moduleinfo.json").deleteFile());
    return { withModuleInfo, withoutModuleInfo };
}

// The one type the bundle lists, enumerated on the message thread; nothing, the failure reported,
// when its enumeration failed or listed another number of types.
std::optional<juce::PluginDescription> findOnlyType (const juce::File& bundle)
{
    const auto types = findAllTypesOnMessageThread (bundle.getFullPathName(), [] { return false; });

    EXPECT_TRUE (types.has_value());
    if (! types.has_value())
        return std::nullopt;

    EXPECT_EQ (types->size(), 1);
    if (types->size() != 1)
        return std::nullopt;

    return types->getFirst();
}
} // namespace

// Makers name effects in their own script. A bundle's module info, like the factory's UTF-16 class
// info, holds such a name; its 8-bit class info holds another, which names the effect listed from the
// factory. The effect listed by either name loads, and the ID still decides which class that is.
TEST (Enumeration, AnEffectNamedBeyondAsciiLoadsUnderTheNameItWasListedBy)
{
    for (const auto& names : twoNames)
    {
        SCOPED_TRACE (names.bundle);
        const auto bundles = withAndWithoutModuleInfo (names);

        // Each case in full, whatever the others did.
        [&]
        {
            const auto found = findOnlyType (bundles[0]);
            ASSERT_TRUE (found.has_value());
            const auto& listed = *found;
            EXPECT_EQ (listed.name, names.unicode);

            const auto instance = createInstance (listed);
            ASSERT_NE (instance, nullptr);
            EXPECT_EQ (instance->getTotalNumOutputChannels(), 2);
            EXPECT_EQ (instance->getName(), names.eightBit);

            auto byEightBitName = listed;
            byEightBitName.name = names.eightBit;
            EXPECT_NE (createInstance (byEightBitName), nullptr);

            auto otherId = listed;
            otherId.uniqueId ^= 1;
            otherId.deprecatedUid ^= 1;
            juce::AudioPluginFormatManager manager;
            manager.addFormat (new juce::VST3PluginFormat());
            juce::String error;
            EXPECT_EQ (manager.createPluginInstance (otherId, 44100.0, 512, error), nullptr);
        }();

        [&]
        {
            const auto listed = findOnlyType (bundles[1]);
            ASSERT_TRUE (listed.has_value());
            EXPECT_EQ (listed->name, names.eightBit);
            EXPECT_NE (createInstance (*listed), nullptr);
        }();
    }
}

// A factory may give a class in UTF-16 alone, as the SDK's own factory does for a class registered
// that way: it refuses the 8-bit and version 2 class info and leaves them empty. Listed from the
// bundle's module info or, without one, from the factory, the effect has its UTF-16 name and its
// ID, loads under them, describes itself the same way and runs audio.
TEST (Enumeration, AnEffectGivenInUtf16AloneIsListedAndLoads)
{
    for (const auto& names : utf16Only)
    {
        SCOPED_TRACE (names.bundle);
        juce::Array<juce::PluginDescription> listings;

        for (const auto& bundle : withAndWithoutModuleInfo (names))
        {
            SCOPED_TRACE (bundle.getFileName());

            // Each bundle in full, whatever the other one did.
            [&]
            {
                const auto found = findOnlyType (bundle);
                ASSERT_TRUE (found.has_value());
                const auto listed = *found;
                listings.add (listed);
                EXPECT_EQ (listed.name, names.unicode);
                EXPECT_EQ (listed.category, "Fx|Dynamics");

                const auto instance = createInstance (listed);
                ASSERT_NE (instance, nullptr);
                EXPECT_EQ (instance->getName(), names.unicode);
                const auto described = instance->getPluginDescription();
                EXPECT_EQ (described.name, names.unicode);
                EXPECT_EQ (described.uniqueId, listed.uniqueId);
                EXPECT_EQ (described.deprecatedUid, listed.deprecatedUid);
                EXPECT_EQ (described.category, "Fx|Dynamics");

                // Test Gain's code at its lowest gain, -40 dB: the signal went through the effect.
                auto* gain = findParameter (*instance, "Gain");
                ASSERT_NE (gain, nullptr);
                gain->setValueNotifyingHost (0.0f);
                instance->prepareToPlay (44100.0, 64);
                juce::AudioBuffer<float> buffer (2, 64);
                juce::MidiBuffer midi;

                for (int block = 0; block < 4; ++block)
                {
                    for (int ch = 0; ch < 2; ++ch)
                        juce::FloatVectorOperations::fill (buffer.getWritePointer (ch), 0.5f, 64);

                    instance->processBlock (buffer, midi);
                }

                instance->releaseResources();
                EXPECT_NEAR (buffer.getSample (0, 63), 0.005f, 1.0e-4f);
                EXPECT_NEAR (buffer.getSample (1, 63), 0.005f, 1.0e-4f);
            }();
        }

        ASSERT_EQ (listings.size(), 2);
        EXPECT_EQ (listings[0].uniqueId, listings[1].uniqueId);
        EXPECT_EQ (listings[0].deprecatedUid, listings[1].deprecatedUid);
    }
}

// JUCE's hosting opens a bundle's module info and library by name, and a pipe opened for reading
// waits for a writer. A bundle with a pipe where either is read (its module info in either place,
// or its library with no module info before it) is listed with no types, at once.
TEST (Enumeration, ABundleWithAPipeWhereItsFilesAreReadHasNoTypes)
{
    const juce::String moduleInfo ("Contents/Resources/moduleinfo.json");

    struct Case
    {
        const char* bundle;
        juce::String pipe; // empty: the library
        juce::StringArray removed;
    } cases[] = {
        { "Piped Module Info", moduleInfo, {} },
        { "Piped Old Module Info", "Contents/moduleinfo.json", { moduleInfo } },
        { "Piped Library", {}, { moduleInfo } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.bundle);
        const auto bundle = copyBundleToUserVst3 (getRawFixtureBundle ("Test Two Names"), c.bundle);

        for (const auto& path : c.removed)
            ASSERT_TRUE (bundle.getChildFile (path).deleteFile());

        const auto pipe = c.pipe.isNotEmpty() ? bundle.getChildFile (c.pipe) : findLibrary (bundle);
        ASSERT_TRUE (pipe.deleteFile());
        ASSERT_TRUE (makeFifo (pipe));

        const auto types = findAllTypesOnMessageThread (bundle.getFullPathName(), [] { return false; });

        ASSERT_TRUE (types.has_value());
        EXPECT_TRUE (types->isEmpty());
        EXPECT_EQ (readLogTexts (juce::String ("scan: loaded ") + c.bundle + ".vst3 -> 0 type(s)").size(), 1);
    }
}

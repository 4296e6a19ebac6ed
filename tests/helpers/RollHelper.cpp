// A host of its own for the roll tests that need a second process: one that may die inside an
// enumeration, or one that starts like a host with its own environment. It shares the settings
// folder and ~/.vst3 of the test that starts it (HOME is inherited).
//   RollHelper roll    creates the processor, rolls once and prints the status it ended in:
//                      "phase=N|title=T|plugin=P|file=F" ("phase=timeout" after 30 s)
//   RollHelper record-in-turn <folder> <eligible count> <name>...
//                      records a roll of each named type (RolledType.h) in the roll history, in
//                      turn with the test: each waits for "<name>.go" in the folder and is followed
//                      by "<name>.done" there; prints "recorded <name>" ("timeout <name>" after 60 s)

#include "HelperProcess.h"
#include "../support/RolledType.h"
#include "processor/VantrelProcessor.h"
#include "roll/RollHistory.h"

#include <juce_events/juce_events.h>

#include <iostream>


namespace
{
int rollOnce()
{
    auto processor = std::make_unique<VantrelProcessor>();
    processor->prepareToPlay (44100.0, 512);
    processor->requestRoll();

    const auto end = juce::Time::getMillisecondCounter() + 30000;
    while (juce::Time::getMillisecondCounter() < end)
    {
        const auto phase = processor->getStatusSnapshot().phase;
        if (phase == 3 || phase == 4)
            break;
        juce::MessageManager::getInstance()->runDispatchLoopUntil (10);
    }

    const auto s = processor->getStatusSnapshot();
    if (s.phase == 3 || s.phase == 4)
    {
        juce::String file;
        if (auto* hosted = processor->getHostedInstance())
            file = hosted->getPluginDescription().fileOrIdentifier;
        std::cout << "phase=" << s.phase << "|title=" << s.title << "|plugin=" << s.pluginName
                  << "|file=" << file << std::endl;
    }
    else
    {
        std::cout << "phase=timeout" << std::endl;
    }

    processor->releaseResources();
    processor.reset();
    return 0;
}

int recordInTurn (const juce::File& folder, int eligibleCount, const juce::StringArray& names)
{
    for (const auto& name : names)
    {
        const auto go = folder.getChildFile (name + ".go");
        const auto end = juce::Time::getMillisecondCounter() + 60000;

        while (! go.existsAsFile() && juce::Time::getMillisecondCounter() < end)
            juce::Thread::sleep (5);

        if (! go.existsAsFile())
        {
            std::cout << "timeout " << name << std::endl;
            return 1;
        }

        recordRoll (vantrel::test::makeRolledType (name), eligibleCount);
        std::cout << "recorded " << name << std::endl;
        folder.getChildFile (name + ".done").create();
    }

    return 0;
}
} // namespace

int main (int argc, char** argv)
{
    leaveNoCoreFile();

    const juce::ScopedJuceInitialiser_GUI juce;

    if (argc > 1 && juce::String (argv[1]) == "roll")
        return rollOnce();

    if (argc > 3 && juce::String (argv[1]) == "record-in-turn")
    {
        juce::StringArray names;

        for (int i = 4; i < argc; ++i)
            names.add (juce::CharPointer_UTF8 (argv[i]));

        return recordInTurn (juce::File (juce::CharPointer_UTF8 (argv[2])), juce::String (argv[3]).getIntValue(), names);
    }

    std::cerr << "usage: RollHelper roll | record-in-turn <folder> <eligible count> <name>..." << std::endl;
    return 2;
}

#include "VantrelProcessor.h"

#include "SavedStateReader.h"
#include "../roll/BundleDiscovery.h"

namespace
{
int slopeDbFromIndex (int index) { return index == 0 ? 6 : (index == 1 ? 12 : 24); }
} // namespace

void VantrelProcessor::writeState (juce::MemoryBlock& destData)
{
    juce::XmlElement root ("VANTREL_STATE");
    root.setAttribute ("version", 1);
    root.createNewChildElement ("PEAK_MATCH")->setAttribute ("on", peakMatchEnabled.load() ? 1 : 0);

    // A save that comes while a restore waits or loads describes the effect being restored: hosts
    // save right after loading a project, and the session's effect must not be lost.
    std::optional<juce::PluginDescription> restoring;
    juce::MemoryBlock hostedState;

    {
        const juce::ScopedLock sl (pendingRestoreLock);

        if (pendingRestore.has_value())
        {
            restoring = pendingRestore;
            hostedState = pendingRestoreState;
        }
        else if (restoringDescription.has_value() && restoringGeneration == generation.load())
        {
            restoring = restoringDescription;
            hostedState = restoringState;
        }
    }

    {
        const juce::ScopedLock sl (bandLock);
        auto* bands = root.createNewChildElement ("BANDS");
        bands->setAttribute ("lo", (double) bandLowHz);
        bands->setAttribute ("hi", (double) bandHighHz);
        bands->setAttribute ("mask", bandMask);
        bands->setAttribute ("slope", slopeDbFromIndex (bandSlopeIndex));
    }

    if (restoring.has_value())
    {
        root.addChildElement (restoring->createXml().release());
    }
    else
    {
        // The hosted effect writes its state with no lock of ours held: the audio callback keeps
        // running it, and JUCE's VST3 hosting may wait for the message thread meanwhile.
        std::shared_ptr<juce::AudioPluginInstance> instance;
        juce::PluginDescription description;

        {
            const juce::ScopedLock sl (hostedLock);
            instance = hostedInstance;
            description = hostedDescription;
        }

        if (instance != nullptr)
        {
            root.addChildElement (description.createXml().release());

            try
            {
                instance->getStateInformation (hostedState);
            }
            catch (...)
            {
                hostedState.reset();
            }
        }
    }

    if (! hostedState.isEmpty())
        root.createNewChildElement ("HOSTED_STATE")->addTextElement (hostedState.toBase64Encoding());

    copyXmlToBinary (root, destData);
}

void VantrelProcessor::restoreState (const void* data, int sizeInBytes)
{
    const auto contents = readSavedState (data, sizeInBytes);

    if (! contents.has_value())
        return;

    if (contents->peakMatchEnabled.has_value())
    {
        peakMatchEnabled.exchange (*contents->peakMatchEnabled);
        matchResetFlags.store (7);
    }

    const auto& bands = contents->bands;
    bool bandsChange = false;

    if (bands.has_value())
    {
        // Compared first: a host that sets the same bands again takes nothing from the audio path.
        const juce::ScopedLock bl (bandLock);
        bandsChange = ! hasBands (bands->lowHz, bands->highHz, bands->mask, bands->slopeIndex);
    }

    if (bandsChange)
    {
        const AudioPathLock::ScopedLockType sl (callbackLock);
        const juce::ScopedLock bl (bandLock);
        bandLowHz = bands->lowHz;
        bandHighHz = bands->highHz;
        bandMask = bands->mask;
        bandSlopeIndex = bands->slopeIndex;
        prepareBands();
    }

    const auto& found = contents->description;
    const auto& savedState = contents->hostedState;

    if (! found.has_value() || isOwnBundle (found->fileOrIdentifier))
        return;

    {
        const juce::ScopedLock sl (pendingRestoreLock);
        pendingRestore = found;
        pendingRestoreState = savedState;
        restoreWait.begin();
    }

    {
        const juce::ScopedLock sl (statusLock);
        status.phase = 2;
        status.title = "Restoring your vantrel...";
        status.detail = found->name;
    }

    sendChangeMessage();
    triggerAsyncUpdate();
}

void VantrelProcessor::startPendingRestore()
{
    juce::PluginDescription description;
    juce::MemoryBlock state;
    int restoreGeneration = 0;

    {
        const juce::ScopedLock sl (pendingRestoreLock);

        if (! pendingRestore.has_value())
            return;

        description = *pendingRestore;
        state = pendingRestoreState;
        pendingRestore.reset();
        pendingRestoreState.reset();

        // Raised while the lock is held, so that a save never sees the restore neither pending
        // nor under way.
        restoreGeneration = generation.fetch_add (1) + 1;
        restoringDescription = description;
        restoringState = state;
        restoringGeneration = restoreGeneration;
    }

    loadHostedPlugin (description, std::move (state), true, restoreGeneration);
}

void VantrelProcessor::finishRestoreLoad (int loadGeneration, bool installed)
{
    // Installs happen on this thread alone, so what plays cannot change before the lock below.
    bool effectPlays = installed;

    if (! installed)
    {
        const juce::ScopedLock sl (hostedLock);
        effectPlays = hostedInstance != nullptr;
    }

    const juce::ScopedLock sl (pendingRestoreLock);

    if (restoringGeneration != loadGeneration)
        return;

    // A restore that did not install stands for the session while nothing plays: saves write back
    // what it was given until a roll or another restore moves the generation on, so that opening a
    // project whose effect is missing and saving it does not empty it. Where an effect from before
    // goes on playing, the saves describe that effect, as the user hears and edits it.
    if (effectPlays)
    {
        restoringDescription.reset();
        restoringState.reset();
    }

    // Installed or not, a render waiting for this restore goes on.
    if (! pendingRestore.has_value())
        restoreWait.end();
}

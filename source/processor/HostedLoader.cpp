#include "HostedLoader.h"
#include "VantrelProcessor.h"

#include "DiagnosticLog.h"
#include "LogText.h"
#include "OfflineMeasurement.h"
#include "../platform/RegularFile.h"
#include "../roll/PresetChoice.h"
#include "../roll/RestorableBundle.h"
#include "../roll/RollHistory.h"
#include "../roll/ScanFolders.h"
#include "../roll/ScanTrace.h"
#include "../roll/WeightedChoice.h"

namespace
{
using logtext::dash;
using logtext::quoted;

// The completion of an instance's creation, run on the message thread.
struct InstanceCreatedCallback
{
    juce::WeakReference<VantrelProcessor> processor;
    juce::PluginDescription description;
    juce::MemoryBlock state;
    bool isRestore = false;
    int generation = 0;

    void operator() (std::unique_ptr<juce::AudioPluginInstance> instance, const juce::String& error)
    {
        if (instance != nullptr)
            logLine ("load: instantiate ok " + quoted (description.name));
        else
            logLine ("load: instantiate FAILED " + quoted (description.name) + dash()
                     + (error.isNotEmpty() ? error : juce::String ("(no error text)")));

        if (auto* p = processor.get())
            p->onInstanceCreated (std::move (instance), error, description, std::move (state), isRestore, generation);
    }
};

// Creates the instance from a posted message, on the message thread where JUCE creates a VST3
// anyway. JUCE's own asynchronous creation catches nothing while the effect initialises (it reads
// the effect's state there), so a throw from the effect would leave the message loop.
struct CreateInstanceMessage : juce::CallbackMessage
{
    CreateInstanceMessage (InstanceCreatedCallback c, double rate, int block)
        : created (std::move (c)), sampleRate (rate), blockSize (block)
    {
    }

    void messageCallback() override
    {
        // The format manager is the processor's: without it there is nothing to create with.
        auto* p = created.processor.get();

        if (p == nullptr)
            return;

        // Nothing may leave a message callback; what the effect throws is caught in creation and
        // install already.
        try
        {
            juce::String error;
            std::unique_ptr<juce::AudioPluginInstance> instance;

            // A saved session may name any path: it ends like one naming a missing bundle unless
            // a roll could have found its bundle.
            if (created.isRestore)
                error = findRestoreRefusal (created.description.fileOrIdentifier, getSearchFolders());

            if (error.isEmpty())
                instance = p->createHostedInstance (created.description, sampleRate, blockSize, error);

            created (std::move (instance), error);
        }
        catch (...)
        {
        }
    }

    InstanceCreatedCallback created;
    double sampleRate;
    int blockSize;
};

} // namespace

//==============================================================================
bool configureHostedBuses (juce::AudioProcessor& instance, const juce::AudioChannelSet& channelSet)
{
    const auto mono = juce::AudioChannelSet::mono();
    const auto stereo = juce::AudioChannelSet::stereo();
    const auto set = (channelSet == mono || channelSet == stereo) ? channelSet : stereo;

    if (applyBusLayoutToHosted (instance, set))
        return true;

    if (applyBusLayoutToHosted (instance, set == mono ? stereo : mono))
        return true;

    instance.enableAllBuses();
    instance.disableNonMainBuses();
    return instance.getTotalNumOutputChannels() > 0;
}

bool applyBusLayoutToHosted (juce::AudioProcessor& instance, const juce::AudioChannelSet& channelSet)
{
    auto layout = instance.getBusesLayout();

    for (auto* buses : { &layout.inputBuses, &layout.outputBuses })
    {
        for (int i = 1; i < buses->size(); ++i)
            buses->getReference (i) = juce::AudioChannelSet::disabled();

        if (! buses->isEmpty())
            buses->getReference (0) = channelSet;
    }

    if (layout.outputBuses.isEmpty())
        return false;

    return instance.setBusesLayout (layout) && instance.getTotalNumOutputChannels() > 0;
}

//==============================================================================
std::pair<double, int> VantrelProcessor::getLoadSettings() const
{
    const double rate = currentSampleRate.load();
    return { rate > 0.0 ? rate : 44100.0, juce::jmax (1, currentBlockSize.load()) };
}

void VantrelProcessor::loadHostedPlugin (const juce::PluginDescription& description, juce::MemoryBlock state,
                                         bool isRestore, int loadGeneration)
{
    if (generation.load() != loadGeneration)
        return;

    {
        const juce::ScopedLock sl (statusLock);
        status.phase = 2;
        status.title = isRestore ? juce::String ("Restoring your vantrel...") : "Loading " + description.name + "...";
        status.detail = description.manufacturerName;
    }

    sendChangeMessage();
    sendSynchronousChangeMessage();

    const auto [sampleRate, hostBlockSize] = getLoadSettings();

    logLine ("load: instantiate begin " + quoted (description.name) + " | " + description.fileOrIdentifier);

    (new CreateInstanceMessage (InstanceCreatedCallback { juce::WeakReference<VantrelProcessor> (this), description,
                                                          std::move (state), isRestore, loadGeneration },
                                sampleRate, hostBlockSize))
        ->post();
}

std::unique_ptr<juce::AudioPluginInstance> VantrelProcessor::createHostedInstance (
    const juce::PluginDescription& description, double sampleRate, int blockLength, juce::String& error)
{
    // Neither a throw nor a bundle that JUCE could not open without waiting gives a reason of its
    // own: the load fails with the stock texts.
    if (! vantrel::platform::vst3BundleOpensOnlyRegularFiles (description.fileOrIdentifier))
    {
        error = {};
        return nullptr;
    }

    try
    {
        return formatManager.createPluginInstance (description, sampleRate, blockLength, error);
    }
    catch (...)
    {
        error = {};
        return nullptr;
    }
}

void VantrelProcessor::onInstanceCreated (std::unique_ptr<juce::AudioPluginInstance> instance,
                                          const juce::String& error, const juce::PluginDescription& description,
                                          juce::MemoryBlock state, bool isRestore, int loadGeneration)
{
    if (generation.load() != loadGeneration)
        return;

    if (instance != nullptr)
    {
        installHostedPlugin (std::move (instance), description, std::move (state), isRestore, loadGeneration);
        return;
    }

    if (isRestore)
        finishRestoreLoad (loadGeneration, false);

    setStatus (4, "Could not load " + description.name,
               error.isNotEmpty() ? error : juce::String ("The VST3 rejected the load request."));
}

void VantrelProcessor::installHostedPlugin (std::unique_ptr<juce::AudioPluginInstance> instance,
                                            const juce::PluginDescription& description, juce::MemoryBlock state,
                                            bool isRestore, int installGeneration)
{
    if (instance == nullptr || generation.load() != installGeneration)
        return;

    const auto* created = instance.get();

    // Whatever the new effect throws before it is swapped in fails the load: the unwinding deletes
    // it, and the previous effect goes on playing.
    try
    {
        swapInHostedPlugin (std::move (instance), description, std::move (state), isRestore, installGeneration);
    }
    catch (...)
    {
        {
            const AudioPathLock::ScopedLockType sl (callbackLock);

            if (installedInstance.get() == created)
                return;
        }

        if (generation.load() != installGeneration)
            return;

        if (isRestore)
            finishRestoreLoad (installGeneration, false);

        setStatus (4, "Could not load " + description.name, "The VST3 rejected the load request.");
    }
}

void VantrelProcessor::swapInHostedPlugin (std::unique_ptr<juce::AudioPluginInstance> instance,
                                           const juce::PluginDescription& description, juce::MemoryBlock state,
                                           bool isRestore, int installGeneration)
{
    auto& fresh = *instance;
    const auto name = quoted (description.name);

    logLine ("install: begin " + name + dash() + "configuring buses");

    const bool busesReady = configureHostedBuses (fresh, getBusesLayout().getMainInputChannelSet());
    const int ins = fresh.getTotalNumInputChannels();
    const int outs = fresh.getTotalNumOutputChannels();
    logLine ("install: buses ok in=" + juce::String (ins) + " out=" + juce::String (outs));

    const int programs = juce::jmax (1, fresh.getNumPrograms());
    juce::String label;
    int presetIndex = 0;
    int presetCount = programs;

    if (isRestore)
    {
        try
        {
            if (! state.isEmpty())
                fresh.setStateInformation (state.getData(), (int) state.getSize());

            presetIndex = juce::jlimit (0, programs - 1, fresh.getCurrentProgram());
            label = getProgramNameOrFallback (fresh, presetIndex);
        }
        catch (...)
        {
            presetIndex = 0;
            label = getProgramNameOrFallback (fresh, 0);
        }
    }
    else
    {
        const auto [sampleRate, hostBlockSize] = getLoadSettings();

        logLine ("install: choosing preset " + name);
        const auto choice = choosePreset (fresh, description, sampleRate, hostBlockSize);

        logLine ("install: preset " + quoted (choice.presetName) + " (" + juce::String (choice.index + 1) + "/"
                 + juce::String (juce::jmax (1, choice.count)) + ")"
                 + (choice.via.isNotEmpty() ? " via " + choice.via : juce::String()));

        label = choice.presetName;
        presetIndex = choice.index;
        presetCount = juce::jmax (1, choice.count);

        const int eligible = countEligibleRizazaz();
        recordRoll (description, eligible);

        appendScanTraceLines (getScanTraceFilePath(),
                              { formatPresetTraceLine (description.name, choice.presetName, choice.index, choice.count) });

        if (const auto resultFile = getResultFile(); resultFile != juce::File())
            writeResultFile (resultFile, { description.name, description.manufacturerName, choice.presetName,
                                           busesReady, ins, outs,
                                           measurePluginOffline (fresh, sampleRate, hostBlockSize) });
    }

    const double tail = juce::jmax (0.0, fresh.getTailLengthSeconds());
    fresh.setPlayHead (getPlayHead());
    fresh.setNonRealtime (isNonRealtime());

    // The new instance is prepared before it enters the audio path and outside every lock (JUCE's
    // VST3 hosting waits for the message thread there); when the host prepares again meanwhile,
    // it is prepared again for the new settings.
    std::shared_ptr<juce::AudioPluginInstance> incoming (std::move (instance));
    std::shared_ptr<juce::AudioPluginInstance> outgoing;
    int freshSerial = -1;
    int latency = 0;

    for (;;)
    {
        // Read without the lock: both are written under it, and the swap below checks them again.
        const int serial = prepareSerial.load();
        const bool hostWantsPrepared = hostPrepared.load();

        if (hostWantsPrepared && freshSerial != serial)
        {
            logLine ("install: prepareToPlay " + name);
            fresh.prepareToPlay (currentSampleRate.load(), currentBlockSize.load());
            logLine ("install: prepareToPlay ok");
            freshSerial = serial;
        }

        const AudioPathLock::ScopedLockType sl (callbackLock);

        if (hostPrepared && freshSerial != prepareSerial)
            continue;

        // The listener moves with the audio path, so that the old effect's late notifications do
        // not count for the new one and the new one's first are not lost. JUCE's listener list
        // has a lock of its own and calls nothing of the effect.
        if (installedInstance != nullptr)
            installedInstance->removeListener (this);

        outgoing = std::move (installedInstance);
        installedInstance = incoming;
        installedPrepareSerial = hostPrepared ? freshSerial : -1;
        openAudioPath();
        settlePending.store (false);
        listenedInstance.store (&fresh);
        fresh.addListener (this);
        latency = hostedLatencySamples;
        break;
    }

    {
        const juce::ScopedLock sl (hostedLock);
        hostedInstance = incoming;
        hostedDescription = description;
    }

    // The outgoing instance is finished here on the message thread, outside every lock, unless a
    // host thread still holds it for a moment (a save); the last holder finishes it.
    outgoing.reset();

    if (isRestore)
        finishRestoreLoad (installGeneration, true);

    tailSeconds.store (tail);
    setLatencySamples (latency);

    {
        const juce::ScopedLock sl (statusLock);
        status.phase = 3;
        status.title = isRestore ? "Vantrel restored" : "A vantrel occurred";
        status.detail = description.category;
        status.pluginName = description.name;
        status.manufacturer = description.manufacturerName;
        status.presetName = label;
        status.presetIndex = presetIndex;
        status.presetCount = presetCount;
        ++status.serial;
    }

    updateHostDisplay (juce::AudioProcessor::ChangeDetails().withLatencyChanged (true).withNonParameterStateChanged (true));
    sendChangeMessage();

    logLine ("install: READY " + name + dash() + "preset " + quoted (label));

    schedulePrefetch();
}

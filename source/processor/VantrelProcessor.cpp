#include "VantrelProcessor.h"

#include "DiagnosticLog.h"
#include "editors/EditorChoice.h"
#include "editors/VantrelEditor.h"
#include "editors/VantrelWebEditor.h"
#include "HostedLoader.h"
#include "LogText.h"
#include "SessionRecord.h"
#include "Tunables.h"

VantrelProcessor::VantrelProcessor()
    : juce::AudioProcessor (BusesProperties()
                                .withInput ("Input", juce::AudioChannelSet::stereo(), true)
                                .withOutput ("Output", juce::AudioChannelSet::stereo(), true))
{
    formatManager.addFormat (new juce::VST3PluginFormat());

    // Weak references are also made off the message thread (a roll requested from the audio
    // thread), and JUCE creates the shared master lazily without a lock: create it now.
    masterReference.getSharedPointer (this);

    {
        const juce::ScopedLock sl (statusLock);
        status.phase = 0;
        status.title = "Ready for a vantrel";
        status.detail = "Open the window or press Roll Again to choose a VST3.";
    }
    sendChangeMessage();

    readEnvironmentTunables();
    audioEventPoll.startTimer (20);

    writeSessionRecord (*this);
    logSessionStart (*this);
}

VantrelProcessor::~VantrelProcessor()
{
    generation.fetch_add (1);
    restoreWait.end();

    audioEventPoll.stopTimer();
    stopTimer();
    cancelPendingUpdate();

    // Every job stops when asked (the raised generation, the exit request). Its thread must not be
    // killed by force, which takes the process with it, nor outlive what it uses below (the
    // format manager, the members): a job that is slow to stop is waited for.
    if (! pool.removeAllJobs (true, 10000))
    {
        logLine ("scan: the scanner thread has not stopped after 10 s" + logtext::dash() + "waiting for it");
        pool.removeAllJobs (true, -1);
    }

    std::shared_ptr<juce::AudioPluginInstance> installed, hosted;

    {
        const AudioPathLock::ScopedLockType sl (callbackLock);
        prepared.store (false);
        audioInstance = nullptr;
        installed = std::move (installedInstance);
        scratchBuffer.setSize (0, 0);
        scratchCapacity = 0;
        tailSeconds.store (0.0);
        hostedLatencySamples = 0;
        prepareBands();
    }

    {
        const juce::ScopedLock sl (hostedLock);
        hosted = std::move (hostedInstance);
    }

    // Released outside every lock: JUCE's VST3 hosting finishes an instance on the message thread.
    if (hosted != nullptr)
        hosted->removeListener (this);

    installed.reset();
    hosted.reset();
    setLatencySamples (0);
}

void VantrelProcessor::readEnvironmentTunables()
{
    const auto t = readMatchTunables();
    peakMatchEnabled.store (t.peakMatchEnabled);
    matchWindowSeconds = t.matchWindowSeconds;
    fadeMs = t.fadeMs;
    floorGain = t.floorGain;
    minGain = t.minGain;
    maxGain = t.maxGain;
    settleMs = t.settleMs;
    settleCapMs = t.settleCapMs;
}

//==============================================================================
const juce::String VantrelProcessor::getName() const { return "Vantrel"; }

double VantrelProcessor::getTailLengthSeconds() const { return tailSeconds.load(); }

bool VantrelProcessor::acceptsMidi() const { return true; }
bool VantrelProcessor::producesMidi() const { return true; }
bool VantrelProcessor::hasEditor() const { return true; }

int VantrelProcessor::getNumPrograms() { return 1; }
int VantrelProcessor::getCurrentProgram() { return 0; }
void VantrelProcessor::setCurrentProgram (int) {}
const juce::String VantrelProcessor::getProgramName (int) { return "Vantrel"; }
void VantrelProcessor::changeProgramName (int, const juce::String&) {}

juce::AudioProcessorEditor* VantrelProcessor::createEditorWindow()
{
    if (isNativeEditorRequested())
        return new VantrelEditor (*this);

    return new VantrelWebEditor (*this);
}

bool VantrelProcessor::isBusesLayoutSupported (const BusesLayout& layouts) const
{
    const auto out = layouts.getMainOutputChannelSet();

    if (out != juce::AudioChannelSet::mono() && out != juce::AudioChannelSet::stereo())
        return false;

    return layouts.getMainInputChannelSet() == out;
}

//==============================================================================
void VantrelProcessor::preparePlayback (double sampleRate, int maximumBlockSize)
{
    const double rate = sampleRate > 0.0 ? sampleRate : 44100.0;
    const int blockSize = juce::jmax (1, maximumBlockSize);
    int serial = 0;

    {
        // Out of the audio path until the hosted instance has been prepared for the new settings.
        const AudioPathLock::ScopedLockType sl (callbackLock);
        prepared.store (false);
        audioInstance = nullptr;
        currentSampleRate.store (rate);
        currentBlockSize.store (blockSize);
        hostPrepared = true;
        serial = ++prepareSerial;
    }

    // An effect that throws here stays out of the audio path, which passes the input; the processor
    // is prepared all the same, so that the next install brings the sound back.
    try
    {
        prepareInstalledInstance (serial, rate, blockSize);
    }
    catch (...)
    {
    }

    const AudioPathLock::ScopedLockType sl (callbackLock);

    if (serial == prepareSerial)
    {
        openAudioPath();
        prepared.store (true);
    }
}

void VantrelProcessor::prepareInstalledInstance (int serial, double sampleRate, int blockSize)
{
    const auto channelSet = getBus (true, 0) != nullptr ? getChannelLayoutOfBus (true, 0) : juce::AudioChannelSet();

    for (;;)
    {
        std::shared_ptr<juce::AudioPluginInstance> instance;

        {
            const AudioPathLock::ScopedLockType sl (callbackLock);

            if (serial != prepareSerial || installedInstance == nullptr || installedPrepareSerial == serial)
                return;

            instance = installedInstance;
        }

        {
            // JUCE's VST3 hosting locks the message thread itself for prepare and state, but not for
            // the bus arrangement. No lock of the processor is held here.
            std::optional<juce::MessageManagerLock> messageThreadLock;

            if (auto* mm = juce::MessageManager::getInstanceWithoutCreating();
                mm != nullptr && ! mm->isThisTheMessageThread())
                messageThreadLock.emplace();

            configureHostedBuses (*instance, channelSet);
        }

        instance->setPlayHead (getPlayHead());
        instance->setNonRealtime (isNonRealtime());
        instance->prepareToPlay (sampleRate, blockSize);

        const AudioPathLock::ScopedLockType sl (callbackLock);

        if (installedInstance == instance && serial == prepareSerial)
            installedPrepareSerial = serial;
    }
}

void VantrelProcessor::openAudioPath()
{
    auto* installed = installedInstance.get();
    const bool ready = installed != nullptr && hostPrepared && installedPrepareSerial == prepareSerial;
    audioInstance = ready ? installed : nullptr;

    const int blockSize = currentBlockSize.load();

    if (installed != nullptr)
    {
        const int channels = juce::jmax (1, installed->getTotalNumInputChannels(), installed->getTotalNumOutputChannels());

        if (scratchBuffer.getNumChannels() != channels || scratchCapacity != blockSize)
            scratchBuffer.setSize (channels, blockSize, false, true, false);

        scratchCapacity = blockSize;
        hostedLatencySamples = installed->getLatencySamples();
    }

    prepareBands();
    matchResetFlags.store (7);
}

void VantrelProcessor::releasePlayback()
{
    std::shared_ptr<juce::AudioPluginInstance> instance;

    {
        const AudioPathLock::ScopedLockType sl (callbackLock);
        prepared.store (false);
        audioInstance = nullptr;
        hostPrepared = false;
        installedPrepareSerial = -1;
        instance = installedInstance;
        scratchBuffer.setSize (0, 0);
        scratchCapacity = 0;
    }

    try
    {
        if (instance != nullptr)
            instance->releaseResources();
    }
    catch (...)
    {
    }
}

std::shared_ptr<juce::AudioPluginInstance> VantrelProcessor::getHostedInstanceShared() const
{
    const juce::ScopedLock sl (hostedLock);
    return hostedInstance;
}

//==============================================================================
void VantrelProcessor::handleAsyncUpdate()
{
    if (latencyChangePending.exchange (false))
        refreshHostedLatency();

    if (startSettleTimer.exchange (false) && ! isTimerRunning())
    {
        startTimer (150);
        sendChangeMessage();
    }

    if (matchLogPending.exchange (false))
        logHeldTrim();

    if (nonFinitePending.exchange (false))
        logNonFiniteBlock();

    if (ceilingPending.exchange (false))
        logOutputCeiling();

    startPendingRestore();
}

void VantrelProcessor::refreshHostedLatency()
{
    const auto instance = getHostedInstanceShared();
    const int latency = instance != nullptr ? instance->getLatencySamples() : 0;

    // A report of the latency it has already takes nothing from the audio path.
    if (latency != hostedLatencySamples.load())
    {
        // A hosted effect that changes its latency is heard to change anyway: the bypass delay
        // follows under the lock, the one moment besides an install that the callback may pass.
        const AudioPathLock::ScopedLockType sl (callbackLock);

        if (installedInstance == instance && latency != hostedLatencySamples)
        {
            hostedLatencySamples = latency;
            prepareBands();
        }
    }

    if (latency != getLatencySamples())
    {
        setLatencySamples (latency);
        updateHostDisplay (juce::AudioProcessor::ChangeDetails().withLatencyChanged (true));
    }
}

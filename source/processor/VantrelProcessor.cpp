#include "VantrelProcessor.h"

#include "DiagnosticLog.h"
#include "editors/EditorChoice.h"
#include "editors/VantrelWebEditor.h"
#include "HostedLoader.h"
#include "SessionRecord.h"
#include "Tunables.h"

VantrelProcessor::VantrelProcessor()
    : juce::AudioProcessor (BusesProperties()
                                .withInput ("Input", juce::AudioChannelSet::stereo(), true)
                                .withOutput ("Output", juce::AudioChannelSet::stereo(), true))
{
    // JUCE 7's pool names its threads "Pool"; the one thread takes our name with its first job.
    pool.addJob ([] { juce::Thread::setCurrentThreadName ("Vantrel scanner"); });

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

    writeSessionRecord (*this);
    logSessionStart (*this);
}

VantrelProcessor::~VantrelProcessor()
{
    generation.fetch_add (1);

    stopTimer();
    cancelPendingUpdate();

    pool.removeAllJobs (true, 10000);

    const juce::ScopedLock sl (callbackLock);

    if (hostedInstance != nullptr)
    {
        hostedInstance->removeListener (this);

        if (prepared)
            hostedInstance->releaseResources();

        hostedInstance.reset();
    }

    scratchBuffer.setSize (0, 0);
    tailSeconds.store (0.0);
    hostedLatencySamples = 0;
    prepareBands();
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
    // The native die window will answer this branch; until it exists the page serves it too.
    if (isNativeEditorRequested())
        return new VantrelWebEditor (*this);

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
    const juce::ScopedLock sl (callbackLock);

    currentSampleRate = sampleRate > 0.0 ? sampleRate : 44100.0;
    currentBlockSize = juce::jmax (1, maximumBlockSize);
    prepared = false;

    if (hostedInstance != nullptr)
    {
        auto& hosted = *hostedInstance;
        configureHostedBuses (hosted, getBus (true, 0) != nullptr ? getChannelLayoutOfBus (true, 0)
                                                                  : juce::AudioChannelSet());
        hosted.setPlayHead (getPlayHead());
        hosted.setNonRealtime (isNonRealtime());
        hosted.prepareToPlay (currentSampleRate, currentBlockSize);
        hostedLatencySamples = hosted.getLatencySamples();

        const int channels = juce::jmax (1, hosted.getTotalNumInputChannels(), hosted.getTotalNumOutputChannels());

        if (scratchBuffer.getNumChannels() != channels || scratchBuffer.getNumSamples() != currentBlockSize)
            scratchBuffer.setSize (channels, currentBlockSize, false, true, true);
    }

    prepareBands();
    matchResetFlags.store (7);
    prepared = true;
}

void VantrelProcessor::releasePlayback()
{
    const juce::ScopedLock sl (callbackLock);

    prepared = false;

    if (hostedInstance != nullptr)
        hostedInstance->releaseResources();

    scratchBuffer.setSize (0, 0);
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
    int latency = 0;

    {
        const juce::ScopedLock sl (callbackLock);
        latency = hostedInstance != nullptr ? hostedInstance->getLatencySamples() : 0;

        if (latency != hostedLatencySamples)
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

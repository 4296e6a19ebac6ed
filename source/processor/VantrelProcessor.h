#pragma once

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_dsp/juce_dsp.h>

#include "AudioPathLock.h"
#include "BandSettings.h"
#include "BypassDelay.h"
#include "MatchSnapshot.h"
#include "RestoreWait.h"
#include "StatusSnapshot.h"
#include "ThreeBandCrossover.h"

#include <atomic>
#include <memory>
#include <optional>

struct ScanFolderSnapshot;

// The plug-in's audio processor: hosts the rolled effect and runs the host's audio through it.
// The operations are spread over one file a concern: lifecycle and tunables (VantrelProcessor.cpp),
// the audio callback (AudioCallback.cpp), bands (BandSplitter.cpp), level matching (LevelMatcher.cpp),
// roll and status (RollControl.cpp), loading and installing (HostedLoader.cpp), saved state
// (SavedState.cpp) and the folder operations (roll/ScanFolderOperations.cpp).
class VantrelProcessor : public juce::AudioProcessor,
                         public juce::ChangeBroadcaster,
                         public juce::AsyncUpdater,
                         public juce::Timer,
                         public juce::AudioProcessorListener
{
public:
    VantrelProcessor();
    ~VantrelProcessor() override;

    //==============================================================================
    // juce::AudioProcessor
    const juce::String getName() const override;
    void prepareToPlay (double sampleRate, int maximumBlockSize) override;
    void releaseResources() override;
    void processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    void processBlockBypassed (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    using juce::AudioProcessor::processBlock;
    using juce::AudioProcessor::processBlockBypassed;

    // The lock that the audio callback only tries; tests hold it to stand in for an install.
    AudioPathLock& getAudioCallbackLock() noexcept { return callbackLock; }
    double getTailLengthSeconds() const override;
    bool acceptsMidi() const override;
    bool producesMidi() const override;
    juce::AudioProcessorEditor* createEditor() override;
    bool hasEditor() const override;
    int getNumPrograms() override;
    int getCurrentProgram() override;
    void setCurrentProgram (int index) override;
    const juce::String getProgramName (int index) override;
    void changeProgramName (int index, const juce::String& newName) override;
    void getStateInformation (juce::MemoryBlock& destData) override;
    void setStateInformation (const void* data, int sizeInBytes) override;
    bool isBusesLayoutSupported (const BusesLayout& layouts) const override;

    // juce::AsyncUpdater
    void handleAsyncUpdate() override;

    // juce::Timer: the level matcher's settle timer
    void timerCallback() override;

    // juce::AudioProcessorListener: the hosted effect's notifications, from any thread
    void audioProcessorParameterChanged (juce::AudioProcessor*, int parameterIndex, float newValue) override;
    void audioProcessorChanged (juce::AudioProcessor*, const juce::AudioProcessorListener::ChangeDetails& details) override;
    void audioProcessorParameterChangeGestureBegin (juce::AudioProcessor*, int parameterIndex) override;
    void audioProcessorParameterChangeGestureEnd (juce::AudioProcessor*, int parameterIndex) override;

    //==============================================================================
    // Band splitter (BandSplitter.cpp)
    void setBands (float lowHz, float highHz, int mask, int slopeDbPerOctave);
    void setSoloBand (int band);
    BandSettings getBandSettings() const;
    void prepareBands();
    int getMaxChannelCount() const;
    bool areBandsActive() const;
    // Under bandLock or callbackLock: whether the bands are these already.
    bool hasBands (float lowHz, float highHz, int mask, int slopeIndex) const;
    const ThreeBandCrossover& getCrossover() const noexcept;
    juce::Point<int> getBandBufferSize() const; // channels, samples of each band buffer

    //==============================================================================
    // Level matcher (LevelMatcher.cpp)
    void setPeakMatchEnabled (bool on);
    void requestRemeasure();
    MatchSnapshot getMatchSnapshot() const;
    void applyLevelMatch (juce::AudioBuffer<float>& buffer, float inputPeak, int numSamples, bool effectOutputUsed);
    float computeMatchGain (float inputPeak, float outputPeak) const;
    void noteHostedParameterActivity();
    void requestMatchReset (bool resetGain, bool fadeIn);
    void logHeldTrim();

    // Asks for handleAsyncUpdate. From the audio thread (which must not post a message: JUCE's
    // queue allocates, locks and writes to a pipe) it only raises a flag that a message-thread
    // timer polls; from any other thread it triggers the update at once.
    void requestAsyncUpdate();
    void logNonFiniteBlock();
    void logOutputCeiling();
    juce::String getHostedEffectName() const; // hostedDescription's name, read under callbackLock

    //==============================================================================
    // Roll control and status (RollControl.cpp)
    void requestRoll();
    void rollIfIdle();
    StatusSnapshot getStatusSnapshot() const;
    bool isBusy() const;
    juce::AudioPluginInstance* getHostedInstance() const;
    void setStatus (int phase, const juce::String& title, const juce::String& detail);
    void startRollJob (int rollGeneration);
    void holdSpinThenLoad (const juce::PluginDescription& choice, int rollGeneration);
    void schedulePrefetch();
    void startPrefetch();
    int getGeneration() const noexcept { return generation.load(); }

    //==============================================================================
    // Roll job (roll/RollJob.cpp): format 0 of the format manager when it is the VST3 format, else null.
    juce::VST3PluginFormat* getVst3Format() const;

    //==============================================================================
    // Loading and installing the hosted effect (HostedLoader.cpp)
    void loadHostedPlugin (const juce::PluginDescription& description, juce::MemoryBlock state, bool isRestore,
                           int loadGeneration);
    void onInstanceCreated (std::unique_ptr<juce::AudioPluginInstance> instance, const juce::String& error,
                            const juce::PluginDescription& description, juce::MemoryBlock state, bool isRestore,
                            int loadGeneration);
    void installHostedPlugin (std::unique_ptr<juce::AudioPluginInstance> instance,
                              const juce::PluginDescription& description, juce::MemoryBlock state, bool isRestore,
                              int installGeneration);
    // Creates an instance on the message thread; null, with JUCE's reason or none, when creation
    // failed or the effect threw.
    std::unique_ptr<juce::AudioPluginInstance> createHostedInstance (const juce::PluginDescription& description,
                                                                     double sampleRate, int blockLength,
                                                                     juce::String& error);

    //==============================================================================
    // Search folders (roll/ScanFolderOperations.cpp)
    ScanFolderSnapshot getScanFolderSnapshot() const;
    void setScanFolders (const juce::StringArray& userFolders, bool useStandardFolders);
    void rewalkFolders();
    void startRewalkJob();

    //==============================================================================
    // Prefetch job (roll/PrefetchJob.cpp)
    bool isHostPlaying() const noexcept;
    // Stores the choice only while the generation and the discovery round are still the ones the
    // prefetch began with, both compared under prefetchLock; true when it was stored.
    bool storePrefetchedChoice (const juce::PluginDescription& choice, int choiceGeneration, int discoveryRound);

    //==============================================================================
    // Tunables as read at construction; exposed for the editors and tests.
    bool isPeakMatchEnabled() const noexcept { return peakMatchEnabled.load(); }
    double getMatchWindowSeconds() const noexcept { return matchWindowSeconds; }
    double getFadeMs() const noexcept { return fadeMs; }
    int getSettleMs() const noexcept { return settleMs; }
    int getSettleCapMs() const noexcept { return settleCapMs; }
    float getFloorGain() const noexcept { return floorGain; }
    float getMinGain() const noexcept { return minGain; }
    float getMaxGain() const noexcept { return maxGain; }
    double getCurrentSampleRate() const noexcept { return currentSampleRate.load(); }
    int getCurrentBlockSize() const noexcept { return currentBlockSize.load(); }
    bool isPrepared() const noexcept { return prepared.load(); }

private:
    // The bodies of the host-facing calls; HostCalls.cpp lets nothing thrown out of them.
    void preparePlayback (double sampleRate, int maximumBlockSize);
    void releasePlayback();
    void processAudio (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi);
    void writeState (juce::MemoryBlock& destData);
    void restoreState (const void* data, int sizeInBytes);
    juce::AudioProcessorEditor* createEditorWindow();

    void readEnvironmentTunables();
    void refreshHostedLatency();
    void startPendingRestore();
    // The restore's load ended, installed or not.
    void finishRestoreLoad (int loadGeneration, bool installed);

    // The install's steps; installHostedPlugin turns what the new effect throws into a failed load.
    void swapInHostedPlugin (std::unique_ptr<juce::AudioPluginInstance> instance,
                             const juce::PluginDescription& description, juce::MemoryBlock state, bool isRestore,
                             int installGeneration);

    // The sample rate (44100 while none is known) and block size (at least 1) a new instance is
    // created and measured with.
    std::pair<double, int> getLoadSettings() const;

    // The hosted instance and its description, for use outside every lock.
    std::shared_ptr<juce::AudioPluginInstance> getHostedInstanceShared() const;

    // Under callbackLock: puts the installed instance into the audio path when it has had the
    // host's latest prepare, sizes the scratch and the bands for it and asks the matcher to start
    // over. Allocates.
    void openAudioPath();

    // The host's prepare for the installed instance, made outside every lock; loops while an
    // install swaps in another instance meanwhile.
    void prepareInstalledInstance (int serial, double sampleRate, int blockSize);

    // What the buffer holds when the matcher gets it: the input, the effect's output, or the
    // effect's output not yet tested for NaN and infinity (the matcher's pass tests it).
    enum class BlockContent
    {
        input,
        effectOutput,
        untestedEffectOutput
    };

    // The audio callback's work on the hosted effect (AudioCallback.cpp).
    // inputPeak receives the input's largest magnitude, measured before the effect runs.
    BlockContent runHostedEffect (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi, int numSamples,
                                  float& inputPeak);
    // The plain path for an effect whose inputs and outputs are the host's channels; the scratch
    // keeps the input.
    BlockContent runHostedEffectInPlace (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi, int numSamples,
                                         float& inputPeak);
    // The processor's play head for the hosted instance, before each of its blocks.
    void handOnPlayHead (juce::AudioPluginInstance& hosted);
    // Puts the input that the scratch kept back into the buffer and notes the dropped block.
    void restoreInputAfterNonFiniteOutput (juce::AudioBuffer<float>& buffer, int numSamples);
    // Puts the input that the scratch kept back into the buffer.
    void putInputBack (juce::AudioBuffer<float>& buffer, int numSamples);

    // The level matcher's block (LevelMatcher.cpp) with the reset flags already taken. Returns
    // false, having published nothing, when untested output holds NaN or infinity; the track is
    // then part-way through the block.
    bool matchBlock (juce::AudioBuffer<float>& buffer, float inputPeak, int numSamples, BlockContent content,
                     int resetFlags);
    // Matches untested effect output; when it holds NaN or infinity, the block becomes the input
    // and is matched as such from the same start. True when the effect's output was kept.
    bool applyLevelMatchToUntestedOutput (juce::AudioBuffer<float>& buffer, float inputPeak, int numSamples);
    int takeMatchResetFlags();
    void publishMatchMeters (bool valid);

    //==============================================================================
    // Lock order: callbackLock, then bandLock, then the log. hostedLock stands alone. No lock of
    // the processor is held while it calls into a hosted instance (JUCE's VST3 hosting waits for
    // the message thread there), except the audio thread's hold of callbackLock around processBlock
    // (tried in real time, waited for in a render that is not).

    // hosted effect, as every thread but the audio thread sees it; held only to copy or swap
    juce::CriticalSection hostedLock;
    std::shared_ptr<juce::AudioPluginInstance> hostedInstance;
    juce::PluginDescription hostedDescription;

    // audio path: held briefly by the install's swap, the host's prepare and release, a band change
    // and a latency change; the audio callback tries it in real time and waits for it in a render.
    // The atomics among its members are written under it and may be read without it, to see
    // whether a change needs the lock at all.
    AudioPathLock callbackLock;
    std::shared_ptr<juce::AudioPluginInstance> installedInstance;
    juce::AudioPluginInstance* audioInstance = nullptr; // what the callback runs: installed and prepared
    std::atomic<int> prepareSerial { 0 };                // raised by every prepare of the host
    int installedPrepareSerial = -1;                     // the prepare the installed instance has had
    std::atomic<bool> hostPrepared { false };            // between the host's prepare and release
    juce::AudioBuffer<float> scratchBuffer;
    int scratchCapacity = 0; // samples per channel; each block shortens the scratch without allocating

    // host settings
    std::atomic<double> currentSampleRate { 44100.0 };
    std::atomic<int> currentBlockSize { 512 };
    std::atomic<bool> prepared { false };

    // bands: written under callbackLock and bandLock together, read under either
    juce::CriticalSection bandLock;
    float bandLowHz = 200.0f;
    float bandHighHz = 2000.0f;
    int bandMask = 7;
    int bandSlopeIndex = 2;
    std::atomic<int> soloBand { 0 };
    ThreeBandCrossover crossover;
    juce::AudioBuffer<float> bandBuffers[3];
    juce::AudioBuffer<float> bypassBandsBuffer;
    juce::AudioBuffer<float> effectBandsBuffer;
    BypassDelay bandDelay;
    int bandDelaySamples = 0;

    // hosted effect
    std::atomic<int> hostedLatencySamples { 0 };

    // loading
    juce::AudioPluginFormatManager formatManager;

    // jobs
    juce::ThreadPool pool { juce::ThreadPoolOptions{}.withThreadName ("Vantrel scanner").withNumberOfThreads (1) };

    // roll
    std::atomic<int> generation { 0 };

    // hosted effect
    std::atomic<double> tailSeconds { 0.0 };
    std::atomic<bool> latencyChangePending { false };
    // The instance whose notifications count: a late one from an instance swapped out is dropped.
    std::atomic<juce::AudioProcessor*> listenedInstance { nullptr };

    // status
    juce::CriticalSection statusLock;
    StatusSnapshot status;

    // restore
    juce::CriticalSection pendingRestoreLock;
    std::optional<juce::PluginDescription> pendingRestore;
    juce::MemoryBlock pendingRestoreState;
    // The restore taken from pendingRestore while its load runs, and after a load that failed while
    // nothing plays, so that a save keeps the session's effect; stale once the generation moves
    // past restoringGeneration.
    std::optional<juce::PluginDescription> restoringDescription;
    juce::MemoryBlock restoringState;
    int restoringGeneration = 0;
    // Ends when the restore pending or loading ends; a render off real time waits for it once.
    RestoreWait restoreWait;

    // roll
    std::atomic<juce::uint32> rollStartMs { 0 };
    std::atomic<bool> hostPlaying { false };

    // prefetch
    juce::CriticalSection prefetchLock;
    std::optional<juce::PluginDescription> prefetched;

    // level match, published
    std::atomic<bool> peakMatchEnabled { true };
    std::atomic<int> matchState { 0 };
    std::atomic<float> trimDb { 0.0f };
    std::atomic<float> inputDb { -100.0f };
    std::atomic<float> pluginDb { -100.0f };

    // the audio thread's events, polled on the message thread
    struct AudioEventPoll : juce::Timer
    {
        explicit AudioEventPoll (VantrelProcessor& p) : processor (p) {}
        void timerCallback() override;
        VantrelProcessor& processor;
    };
    std::atomic<juce::Thread::ThreadID> audioThreadId { nullptr };
    std::atomic<bool> audioEventPending { false };
    AudioEventPoll audioEventPoll { *this };

    // level match, requests
    std::atomic<int> matchResetFlags { 0 };
    std::atomic<juce::uint32> lastParamChangeMs { 0 };
    std::atomic<juce::uint32> firstParamChangeMs { 0 };
    std::atomic<bool> settlePending { false };
    std::atomic<bool> startSettleTimer { false };
    std::atomic<bool> matchLogPending { false };
    std::atomic<bool> nonFinitePending { false };
    std::atomic<bool> ceilingPending { false };

    // level match, audio thread; one value, so that a block can be matched again from the same start
    struct MatchTrack
    {
        int matchPhase = 1;
        float maxInputPeak = 0.0f;
        float maxPluginPeak = 0.0f;
        float heldGain = 1.0f;
        float smoothedGain = 1.0f;
        float appliedGain = 1.0f;
        double measuredSamples = 0.0;
        int fadeRemaining = 0;
        int fadeLength = 1;
        bool useHeldGain = false;
    } track;

    // Per-block values the matcher recomputes only when what they follow has changed.
    struct MatchBlockCache
    {
        int smoothingSamples = -1;
        double smoothingRate = 0.0;
        float smoothing = 0.0f;
        float trimGain = -1.0f, inputPeak = -1.0f, pluginPeak = -1.0f;
        float trimDb = 0.0f, inputDb = 0.0f, pluginDb = 0.0f;
    } matchCache;

    // level match, tunables
    double matchWindowSeconds = 1.5;
    const double maxWindowFactor = 8.0;
    double fadeMs = 300.0;
    int settleMs = 3000;
    int settleCapMs = 12000;
    float floorGain = 0.001f;
    float minGain = 0.0631f;
    float maxGain = 15.85f;

    JUCE_DECLARE_WEAK_REFERENCEABLE (VantrelProcessor)
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (VantrelProcessor)
};

#pragma once

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_dsp/juce_dsp.h>

#include "BandSettings.h"
#include "MatchSnapshot.h"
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
    juce::CriticalSection& getAudioCallbackLock() noexcept { return callbackLock; }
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

    //==============================================================================
    // Search folders (roll/ScanFolderOperations.cpp)
    ScanFolderSnapshot getScanFolderSnapshot() const;
    void setScanFolders (const juce::StringArray& userFolders, bool useStandardFolders);
    void rewalkFolders();
    void startRewalkJob();

    //==============================================================================
    // Prefetch job (roll/PrefetchJob.cpp)
    bool isHostPlaying() const noexcept;
    void storePrefetchedChoice (const juce::PluginDescription& choice);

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
    double getCurrentSampleRate() const noexcept { return currentSampleRate; }
    int getCurrentBlockSize() const noexcept { return currentBlockSize; }
    bool isPrepared() const noexcept { return prepared; }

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
    void finishRestoreLoad (int loadGeneration);

    // The sample rate (44100 while none is known) and block size (at least 1) a new instance is
    // created and measured with.
    std::pair<double, int> getLoadSettings() const;

    // The audio callback's work on the hosted effect (AudioCallback.cpp); true when the buffer
    // now holds the effect's output.
    bool runHostedEffect (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi, int numSamples);

    //==============================================================================
    // hosted effect
    juce::CriticalSection callbackLock;
    std::unique_ptr<juce::AudioPluginInstance> hostedInstance;
    juce::PluginDescription hostedDescription;
    juce::AudioBuffer<float> scratchBuffer;

    // host settings
    double currentSampleRate = 44100.0;
    int currentBlockSize = 512;
    bool prepared = false;

    // bands
    float bandLowHz = 200.0f;
    float bandHighHz = 2000.0f;
    int bandMask = 7;
    int bandSlopeIndex = 2;
    std::atomic<int> soloBand { 0 };
    ThreeBandCrossover crossover;
    juce::AudioBuffer<float> bandBuffers[3];
    juce::AudioBuffer<float> bypassBandsBuffer;
    juce::AudioBuffer<float> effectBandsBuffer;
    juce::dsp::DelayLine<float, juce::dsp::DelayLineInterpolationTypes::None> bandDelay { 1 };
    int bandDelaySamples = 0;

    // hosted effect
    int hostedLatencySamples = 0;

    // loading
    juce::AudioPluginFormatManager formatManager;

    // jobs
    juce::ThreadPool pool { 1 };

    // roll
    std::atomic<int> generation { 0 };

    // hosted effect
    std::atomic<double> tailSeconds { 0.0 };
    std::atomic<bool> latencyChangePending { false };

    // status
    juce::CriticalSection statusLock;
    StatusSnapshot status;

    // restore
    juce::CriticalSection pendingRestoreLock;
    std::optional<juce::PluginDescription> pendingRestore;
    juce::MemoryBlock pendingRestoreState;
    // The restore taken from pendingRestore while its load runs, so that a save in the meantime
    // keeps the session's effect; stale once the generation moves past restoringGeneration.
    std::optional<juce::PluginDescription> restoringDescription;
    juce::MemoryBlock restoringState;
    int restoringGeneration = 0;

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

    // level match, requests
    std::atomic<int> matchResetFlags { 0 };
    std::atomic<juce::uint32> lastParamChangeMs { 0 };
    std::atomic<juce::uint32> firstParamChangeMs { 0 };
    std::atomic<bool> settlePending { false };
    std::atomic<bool> startSettleTimer { false };
    std::atomic<bool> matchLogPending { false };
    std::atomic<bool> nonFinitePending { false };
    std::atomic<bool> ceilingPending { false };

    // level match, audio thread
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

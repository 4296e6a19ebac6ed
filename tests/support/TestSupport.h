#pragma once

#include "platform/Platform.h"
#include "roll/ScanFolders.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>

namespace juce
{
// Readable failure messages for string lists.
inline void PrintTo (const StringArray& strings, std::ostream* os)
{
    *os << "[\"" << strings.joinIntoString ("\", \"") << "\"]";
}
} // namespace juce

namespace vantrel::test
{
// Saves the search folders and forgets the bundles found in the old ones, as a folder change does.
void changeSearchFolders (const ScanFolderSettings& settings);

// The temporary HOME this test process runs in (set before JUCE starts).
juce::File getTestHome();

// The settings folder inside the temporary HOME, created when asked.
juce::File getTestSettingsFolder (bool create = true);

// The makers' preset folders inside the temporary HOME, in place of the machine's in every test
// process (not created).
vantrel::platform::VendorPresetFolders getTestVendorPresetFolders();

// Empties the temporary HOME between cases that share a process.
void resetTestHome();

// A built fixture bundle by product name, e.g. "Test Gain".
juce::File getFixtureBundle (const juce::String& name);

// A bundle that crashes ("Test Crasher"), hangs ("Test Hang") or throws ("Test Throwing Module") in its
// enumeration; it lives apart from every other fixture.
juce::File getRawFixtureBundle (const juce::String& name);

// A program built from tests/helpers/<name>.cpp, for tests that need a second process.
juce::File getHelperProgram (const juce::String& name);

// The diagnostic log's lines without their time and thread prefix, oldest first; only those that
// start with the given beginning, when one is given.
juce::StringArray readLogTexts (const juce::String& beginning = {});

// Makes a named pipe (FIFO) at the path, its folder created when missing; a failure is reported to
// the test. Opening it for reading waits for a writer, which no test provides.
bool makeFifo (const juce::File& at);

// Copies a bundle to the given bundle path (the library inside is renamed after it, as VST3
// hosting expects); returns the copy.
juce::File copyBundle (const juce::File& bundle, const juce::File& copy);

// Copies a bundle into ~/.vst3 of the test HOME under a name of its own; returns the copy.
juce::File copyBundleToUserVst3 (const juce::File& bundle, const juce::String& copyName = {});

// The library inside a bundle (its one .so); no file when there is none.
juce::File findLibrary (const juce::File& bundle);

// The built Vantrel.vst3 and standalone program.
juce::File getVantrelBundle();
juce::File getStandaloneProgram();

// The plug-in types in a bundle, through JUCE's VST3 hosting.
juce::OwnedArray<juce::PluginDescription> findTypes (const juce::File& bundle);
juce::PluginDescription describeFixture (const juce::String& name);

// The .vst3 bundle that holds a hosted instance's library: JUCE names the library itself in the
// description of an instance it created from the bundle's code.
juce::String getBundleOf (const juce::AudioPluginInstance& instance);

// Creates an instance synchronously on the message thread.
std::unique_ptr<juce::AudioPluginInstance> createInstance (const juce::PluginDescription& description,
                                                           double sampleRate = 44100.0, int blockSize = 512);

// Runs the message loop for a while, or until the condition holds; true when it did.
void pumpMessages (int milliseconds);
bool pumpUntil (const std::function<bool()>& condition, int timeoutMs = 5000);

// Finds a parameter by its name (JUCE adds a "Bypass" parameter to VST3s).
juce::AudioProcessorParameter* findParameter (juce::AudioProcessor& processor, const juce::String& name);

// Sets an environment variable for the life of the object, then puts back what was there.
class ScopedEnv
{
public:
    ScopedEnv (const char* name, const std::optional<juce::String>& value);
    ~ScopedEnv();

private:
    juce::String name;
    std::optional<juce::String> previous;
};

// The process that JUCE's browser started for its WebKit view; 0 when there is none.
int findWebViewChild();

// A hook of the test programs alone: set in a test's environment, every web view process that it
// starts from then on starts but never answers, as one stalled in its toolkit's start-up.
inline constexpr const char* webViewChildNeverAnswers = "VANTREL_TEST_WEB_VIEW_CHILD_NEVER_ANSWERS";

// Fills a buffer with a sine of the given frequency and amplitude on every channel.
void fillSine (juce::AudioBuffer<float>& buffer, double sampleRate, double frequency, float amplitude,
               int startSample = 0);

// The output's level over the input's on channel 0 in the second half of a block, where the fade-in
// that follows a prepare or an install has passed half-way: about 0.75 for a block that passed the
// input, half that for an effect at -6 dB.
float secondHalfLevelRatio (const juce::AudioBuffer<float>& output, const juce::AudioBuffer<float>& input);
} // namespace vantrel::test

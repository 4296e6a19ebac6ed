/*
 * Shares helpers across the tests: the test HOME and the folders inside it, lookup of built
 * fixtures and helper programs by name, bundle copies, VST3 types and instances, the log, the
 * message loop, scoped environment variables, and a /proc search. Failures are mostly reported
 * with ADD_FAILURE plus an empty result. That way the calling test goes on and fails at its own
 * check rather than stopping inside a helper.
 */
#include "TestSupport.h"
#include "BuildPaths.h"

#include "processor/DiagnosticLog.h"
#include "roll/BundleDiscovery.h"

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace vantrel::test
{
void changeSearchFolders (const ScanFolderSettings& settings)
{
    // Saves first and forgets the discovered bundles second, so the forgetting happens after the
    // new folders are stored.
    saveScanFolderSettings (settings);
    forgetDiscoveredBundles();
}

juce::File getTestHome()
{
    return juce::File (juce::SystemStats::getEnvironmentVariable ("HOME", {}));
}

juce::File getTestSettingsFolder (bool create)
{
    auto folder = juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory).getChildFile ("Qelm Vantrel");
    if (create)
        folder.createDirectory();
    return folder;
}

vantrel::platform::VendorPresetFolders getTestVendorPresetFolders()
{
    // All four folders lie under HOME/vendor, so resetTestHome clears them along with everything
    // else.
    const auto vendor = getTestHome().getChildFile ("vendor");
    return { vendor.getChildFile ("ProgramData"), vendor.getChildFile ("AppData/Roaming"),
             vendor.getChildFile ("Program Files (x86)"), vendor.getChildFile ("Users") };
}

void resetTestHome()
{
    const auto home = getTestHome();
    // Removes everything inside HOME but keeps HOME itself. No ignore-hidden flag is passed, so
    // hidden entries such as .vst3 go too.
    for (const auto& child : home.findChildFiles (juce::File::findFilesAndDirectories, false, "*"))
        child.deleteRecursively();
}

// An unknown name is reported and gives an empty File, which the caller's later checks then trip
// over.
juce::File getFixtureBundle (const juce::String& name)
{
    for (const auto& [fixtureName, path] : fixtureBundles)
        if (name == fixtureName)
            return juce::File (path);

    ADD_FAILURE() << "no fixture named " << name;
    return {};
}

namespace
{
juce::File findBuilt (const std::pair<const char*, const char*>* entries, const juce::String& name)
{
    // The table ends with an entry whose name is null, which is where the search stops.
    for (auto* entry = entries; entry->first != nullptr; ++entry)
        if (name == entry->first)
            return juce::File (entry->second);

    ADD_FAILURE() << "nothing built named " << name;
    return {};
}
} // namespace

juce::File getRawFixtureBundle (const juce::String& name) { return findBuilt (rawFixtureBundles, name); }

juce::File getHelperProgram (const juce::String& name) { return findBuilt (helperPrograms, name); }

juce::StringArray readLogTexts (const juce::String& beginning)
{
    juce::StringArray lines;
    lines.addLines (getLogFile().loadFileAsString());
    lines.removeEmptyStrings();

    juce::StringArray texts;

    // "hh:mm:ss.mmm [msg ] " or "[work] "
    for (const auto& line : lines)
        if (line.substring (20).startsWith (beginning))
            texts.add (line.substring (20));

    return texts;
}

bool makeFifo (const juce::File& at)
{
    // mkfifo fails when anything already exists at the path, and that is reported like a failed
    // folder creation.
    if (! at.getParentDirectory().createDirectory()
        || mkfifo (at.getFullPathName().toRawUTF8(), 0600) != 0)
    {
        ADD_FAILURE() << "could not make a pipe at " << at.getFullPathName();
        return false;
    }

    return true;
}

juce::File copyBundle (const juce::File& bundle, const juce::File& copy)
{
    // A failed copy is reported, but the renaming below still runs and the copy's path is still
    // returned.
    if (! bundle.copyDirectoryTo (copy))
        ADD_FAILURE() << "could not copy " << bundle.getFullPathName() << " to " << copy.getFullPathName();

    // Every .so under Contents takes the copy's name. For example, copying to "Echo2.vst3" gives
    // ".../Echo2.so".
    for (const auto& library : copy.getChildFile ("Contents").findChildFiles (juce::File::findFiles, true, "*.so"))
        library.moveFileTo (library.getSiblingFile (copy.getFileNameWithoutExtension() + ".so"));

    return copy;
}

juce::File copyBundleToUserVst3 (const juce::File& bundle, const juce::String& copyName)
{
    // An empty copyName keeps the bundle's own name. The copy goes into HOME/.vst3.
    const auto name = copyName.isEmpty() ? bundle.getFileNameWithoutExtension() : copyName;
    return copyBundle (bundle, getTestHome().getChildFile (".vst3").getChildFile (name + ".vst3"));
}

juce::File findLibrary (const juce::File& bundle)
{
    // The first library found at any depth under Contents, or an empty File when there is none.
    const auto libraries = bundle.getChildFile ("Contents").findChildFiles (juce::File::findFiles, true, "*.so");
    return libraries.isEmpty() ? juce::File() : libraries.getFirst();
}

juce::File getVantrelBundle() { return juce::File (vantrelVst3Bundle); }

juce::File getStandaloneProgram() { return juce::File (vantrelStandalone); }

juce::OwnedArray<juce::PluginDescription> findTypes (const juce::File& bundle)
{
    juce::VST3PluginFormat format;
    juce::OwnedArray<juce::PluginDescription> types;
    format.findAllTypesForFile (types, bundle.getFullPathName());
    return types;
}

juce::String getBundleOf (const juce::AudioPluginInstance& instance)
{
    // Walks up from the type's path until it reaches a directory ending in .vst3. The loop stops
    // at the filesystem root, where a folder is its own parent, and then the raw identifier is
    // returned.
    for (auto file = juce::File (instance.getPluginDescription().fileOrIdentifier); file != file.getParentDirectory();
         file = file.getParentDirectory())
        if (file.hasFileExtension (".vst3") && file.isDirectory())
            return file.getFullPathName();

    return instance.getPluginDescription().fileOrIdentifier;
}

juce::PluginDescription describeFixture (const juce::String& name)
{
    // Only the bundle's first type is returned, even when it declares several.
    auto types = findTypes (getFixtureBundle (name));
    if (types.isEmpty())
    {
        ADD_FAILURE() << "fixture " << name << " has no types";
        return {};
    }
    return *types.getFirst();
}

std::unique_ptr<juce::AudioPluginInstance> createInstance (const juce::PluginDescription& description,
                                                           double sampleRate, int blockSize)
{
    // Each call builds its own format manager holding only the VST3 format.
    juce::AudioPluginFormatManager manager;
    manager.addFormat (new juce::VST3PluginFormat());
    juce::String error;
    auto instance = manager.createPluginInstance (description, sampleRate, blockSize, error);
    if (instance == nullptr)
        ADD_FAILURE() << "could not create " << description.name << ": " << error;
    return instance;
}

void pumpMessages (int milliseconds)
{
    juce::MessageManager::getInstance()->runDispatchLoopUntil (milliseconds);
}

bool pumpUntil (const std::function<bool()>& condition, int timeoutMs)
{
    // Pumps messages in 5 ms steps. At the deadline the condition is tested once more, so a change
    // made during the last step still counts.
    const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;
    while (! condition())
    {
        if (juce::Time::getMillisecondCounter() >= end)
            return condition();
        pumpMessages (5);
    }
    return true;
}

juce::AudioProcessorParameter* findParameter (juce::AudioProcessor& processor, const juce::String& name)
{
    // Compares names of up to 100 characters and returns the first match, or null when none
    // matches.
    for (auto* p : processor.getParameters())
        if (p->getName (100) == name)
            return p;
    return nullptr;
}

ScopedEnv::ScopedEnv (const char* n, const std::optional<juce::String>& value) : name (n)
{
    // The earlier value, or its absence, is kept so that the destructor can restore exactly that
    // state.
    if (const char* old = std::getenv (n))
        previous = juce::String (old);

    if (value.has_value())
        setenv (n, value->toRawUTF8(), 1);
    else
        unsetenv (n);
}

ScopedEnv::~ScopedEnv()
{
    if (previous.has_value())
        setenv (name.toRawUTF8(), previous->toRawUTF8(), 1);
    else
        unsetenv (name.toRawUTF8());
}

void fillSine (juce::AudioBuffer<float>& buffer, double sampleRate, double frequency, float amplitude,
               int startSample)
{
    // startSample carries the phase across blocks. For example, the second block of 512 samples
    // passes 512 and continues the same wave. Every channel gets the same value.
    for (int i = 0; i < buffer.getNumSamples(); ++i)
    {
        const auto value = amplitude
                           * (float) std::sin (juce::MathConstants<double>::twoPi * frequency * (startSample + i)
                                               / sampleRate);
        for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
            buffer.setSample (ch, i, value);
    }
}

float secondHalfLevelRatio (const juce::AudioBuffer<float>& output, const juce::AudioBuffer<float>& input)
{
    // Only channel 0 is measured, and only over the second half. With 1024 samples that is samples
    // 512 to 1023, which leaves out how the output starts.
    const int half = output.getNumSamples() / 2;
    return output.getRMSLevel (0, half, half) / input.getRMSLevel (0, half, half);
}

int findWebViewChild()
{
    for (const auto& entry : juce::RangedDirectoryIterator (juce::File ("/proc"), false, "*", juce::File::findDirectories))
    {
        const auto pid = entry.getFile().getFileName().getIntValue();

        if (pid <= 0)
            continue;

        const auto stat = entry.getFile().getChildFile ("stat").loadFileAsString();
        // A stat line reads "pid (name) state ppid ...". Taking text after the last ") " copes
        // with a name that contains one, and skipping one more word passes over the state.
        const auto parent = stat.fromLastOccurrenceOf (") ", false, false).fromFirstOccurrenceOf (" ", false, false).getIntValue();

        // The arguments are separated by zero bytes.
        std::ifstream cmdline (entry.getFile().getChildFile ("cmdline").getFullPathName().toStdString(), std::ios::binary);
        const std::string arguments { std::istreambuf_iterator<char> (cmdline), std::istreambuf_iterator<char>() };

        if (parent == (int) getpid() && arguments.find ("--juce-gtkwebkitfork-child") != std::string::npos)
            return pid;
    }

    // Zero when no child of this process was started with that argument.
    return 0;
}
} // namespace vantrel::test

#include "BundleEnumeration.h"

#include "BundleDiscovery.h"
#include "Quarantine.h"
#include "../processor/DiagnosticLog.h"

#include <cstdio>
#include <memory>

namespace
{
// What the waiting caller and the posted enumeration share; either may outlive the other.
struct Shared
{
    juce::WaitableEvent done { false };
    juce::Array<juce::PluginDescription> types;
};

// The elapsed time as printf's %g writes it, whatever the locale.
juce::String formatMilliseconds (double ms)
{
    char text[32];
    std::snprintf (text, sizeof (text), "%g", ms);
    return juce::String (text).replaceCharacter (',', '.');
}

void enumerateBundleUnderMarker (const juce::String& bundlePath, Shared& shared)
{
    writeInflightMarker (bundlePath);

    auto format = std::make_unique<juce::VST3PluginFormat>();
    juce::OwnedArray<juce::PluginDescription> found;

    const auto start = juce::Time::getMillisecondCounterHiRes();
    format->findAllTypesForFile (found, bundlePath);
    const auto end = juce::Time::getMillisecondCounterHiRes();

    deleteInflightMarker();
    clearStrike (bundlePath);

    logLine ("scan: loaded " + getBundleFileName (bundlePath) + " -> " + juce::String (found.size()) + " type(s) in "
             + formatMilliseconds (end - start) + " ms");

    // JUCE names the library inside the bundle when it had to load it, and the bundle when it read
    // the bundle's module info: every type keeps the bundle it came from.
    for (auto* description : found)
    {
        if (description != nullptr)
        {
            description->fileOrIdentifier = bundlePath;
            shared.types.add (*description);
        }
    }

    shared.done.signal();
}
} // namespace

juce::Array<juce::PluginDescription> findAllTypesOnMessageThread (const juce::String& bundlePath,
                                                                  const std::function<bool()>& shouldCancel)
{
    auto shared = std::make_shared<Shared>();
    auto* messageManager = juce::MessageManager::getInstanceWithoutCreating();

    if (messageManager == nullptr || messageManager->isThisTheMessageThread())
    {
        enumerateBundleUnderMarker (bundlePath, *shared);
        return shared->types;
    }

    juce::MessageManager::callAsync ([bundlePath, shared] { enumerateBundleUnderMarker (bundlePath, *shared); });

    if (shared->done.wait (100))
        return shared->types;

    for (;;)
    {
        if (shouldCancel && shouldCancel())
            return {};

        if (shared->done.wait (100))
            return shared->types;
    }
}

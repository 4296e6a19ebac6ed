#include "BundleEnumeration.h"

#include "BundleDiscovery.h"
#include "Quarantine.h"
#include "../platform/RegularFile.h"
#include "../processor/DiagnosticLog.h"

#include <cstdio>
#include <memory>
#include <optional>

namespace
{
// What the waiting caller and the posted enumeration share; either may outlive the other.
struct Shared
{
    juce::WaitableEvent done { false };
    juce::Array<juce::PluginDescription> types;
    bool failed = false;
};

// The elapsed time as printf's %g writes it, whatever the locale.
juce::String formatMilliseconds (double ms)
{
    char text[32];
    std::snprintf (text, sizeof (text), "%g", ms);
    return juce::String (text).replaceCharacter (',', '.');
}

// A maker's exception text for one log line: printable ASCII only, at most 200 characters.
juce::String describeException (const char* what)
{
    juce::String text;

    for (int i = 0; what != nullptr && what[i] != 0 && i < 200; ++i)
        text << (what[i] >= 0x20 && what[i] < 0x7f ? what[i] : '?');

    return text;
}

// The module's own code runs inside; what it throws is answered here, never passed on. Empty when
// the enumeration returned, else what was thrown.
std::optional<juce::String> findTypes (const juce::String& bundlePath, juce::OwnedArray<juce::PluginDescription>& found)
{
    // A bundle that JUCE could not open without waiting has no types.
    if (! vantrel::platform::vst3BundleOpensOnlyRegularFiles (bundlePath))
        return std::nullopt;

    try
    {
        juce::VST3PluginFormat format;
        format.findAllTypesForFile (found, bundlePath);
        return std::nullopt;
    }
    catch (const std::exception& e)
    {
        return "\"" + describeException (e.what()) + "\"";
    }
    catch (...)
    {
        return juce::String ("an exception of unknown type");
    }
}

void enumerateBundleUnderMarker (const juce::String& bundlePath, Shared& shared)
{
    writeInflightMarker (bundlePath);

    juce::OwnedArray<juce::PluginDescription> found;

    const auto start = juce::Time::getMillisecondCounterHiRes();
    const auto thrown = findTypes (bundlePath, found);
    const auto end = juce::Time::getMillisecondCounterHiRes();

    if (thrown.has_value())
    {
        // Counted like an enumeration the host did not survive; the caller waits no longer.
        logLine ("scan: FAILED to load " + getBundleFileName (bundlePath) + " - it threw " + *thrown + " after "
                 + formatMilliseconds (end - start) + " ms");
        strikeFailedEnumeration (bundlePath);
        shared.failed = true;
        shared.done.signal();
        return;
    }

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

std::optional<juce::Array<juce::PluginDescription>> takeTypes (const Shared& shared)
{
    if (shared.failed)
        return std::nullopt;

    return shared.types;
}
} // namespace

std::optional<juce::Array<juce::PluginDescription>>
    findAllTypesOnMessageThread (const juce::String& bundlePath, const std::function<bool()>& shouldCancel)
{
    auto shared = std::make_shared<Shared>();
    auto* messageManager = juce::MessageManager::getInstanceWithoutCreating();

    if (messageManager == nullptr || messageManager->isThisTheMessageThread())
    {
        enumerateBundleUnderMarker (bundlePath, *shared);
        return takeTypes (*shared);
    }

    juce::MessageManager::callAsync ([bundlePath, shared] { enumerateBundleUnderMarker (bundlePath, *shared); });

    if (shared->done.wait (100))
        return takeTypes (*shared);

    for (;;)
    {
        if (shouldCancel && shouldCancel())
            return std::nullopt;

        if (shared->done.wait (100))
            return takeTypes (*shared);
    }
}

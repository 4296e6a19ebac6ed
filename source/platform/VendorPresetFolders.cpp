/*
 * Returns an override of the vendor preset folders while one is set, otherwise the machine's own;
 * setting std::nullopt clears the override, and one lock guards it.
 */
#include "Platform.h"

namespace vantrel::platform
{
namespace
{
juce::CriticalSection overrideLock;
std::optional<VendorPresetFolders> overriddenFolders;
} // namespace

VendorPresetFolders getVendorPresetFolders()
{
    {
        const juce::ScopedLock sl (overrideLock);
        if (overriddenFolders.has_value())
            return *overriddenFolders;
    }

    // Called after the lock is released, so the machine lookup never holds it.
    return getMachineVendorPresetFolders();
}

void overrideVendorPresetFolders (std::optional<VendorPresetFolders> folders)
{
    const juce::ScopedLock sl (overrideLock);
    overriddenFolders = std::move (folders);
}
} // namespace vantrel::platform

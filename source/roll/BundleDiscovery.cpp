#include "BundleDiscovery.h"

std::atomic<int> knownBundleCount { -1 };

bool isOwnBundle (const juce::String& path)
{
    const auto p = path.replaceCharacter ('\\', '/');
    return p.containsIgnoreCase ("/Vantrel.vst3") || p.endsWithIgnoreCase ("Vantrel.vst3");
}

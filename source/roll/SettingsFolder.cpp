#include "SettingsFolder.h"

#include "../platform/Platform.h"

juce::File getSettingsFolder()
{
    return vantrel::platform::getUserApplicationDataFolder().getChildFile ("Qelm Vantrel");
}

// Every test process runs with HOME in a fresh temporary folder, so the settings folder, ~/.vst3
// and the log never touch the real user's files. The main thread is JUCE's message thread.

#include "TestSupport.h"
#include "platform/Platform.h"

#include <juce_events/juce_events.h>

#include <cstdlib>
#include <gmock/gmock.h>

int main (int argc, char** argv)
{
    char homeTemplate[] = "/tmp/vantrel-test-home-XXXXXX";
    const char* home = mkdtemp (homeTemplate);
    if (home == nullptr)
        return 2;

    setenv ("HOME", home, 1);
    unsetenv ("XDG_CONFIG_HOME");
    unsetenv ("XDG_DATA_HOME");
    unsetenv ("VANTREL_LOG_FILE");

    // Nor do the makers' preset folders.
    vantrel::platform::overrideVendorPresetFolders (vantrel::test::getTestVendorPresetFolders());

    testing::InitGoogleMock (&argc, argv);

    int result = 0;
    {
        juce::ScopedJuceInitialiser_GUI juce;
        result = RUN_ALL_TESTS();
    }

    // Discovery runs (--gtest_list_tests) and passing runs leave nothing behind.
    juce::File (home).deleteRecursively();
    return result;
}

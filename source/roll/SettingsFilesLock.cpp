#include "SettingsFilesLock.h"

#include "SettingsFolder.h"
#include "../platform/Platform.h"

#include <algorithm>

namespace
{
// Both guarded by settingsFilesLock; the file lock is taken by the outermost holder only, since a
// second lock on the file would wait for this process itself.
juce::CriticalSection settingsFilesLock;
int holders = 0;
vantrel::platform::InterProcessFileLock fileLock;

// Far longer than any write of these files takes.
constexpr juce::uint32 longestWaitMs = 10000;

void takeFileLock (bool createFolder)
{
    const auto file = getSettingsFolder().getChildFile ("settings-files.lock");

    if (createFolder)
        file.getParentDirectory().createDirectory();

    const auto start = juce::Time::getMillisecondCounter();
    int pauseMs = 1;

    while (fileLock.tryLock (file, true) == vantrel::platform::InterProcessFileLock::Result::heldElsewhere
           && juce::Time::getMillisecondCounter() - start < longestWaitMs)
    {
        juce::Thread::sleep (pauseMs);
        pauseMs = std::min (pauseMs * 2, 20);
    }
}
} // namespace

ScopedSettingsFilesLock::ScopedSettingsFilesLock (bool createFolder)
{
    settingsFilesLock.enter();

    if (holders++ == 0)
        takeFileLock (createFolder);
}

ScopedSettingsFilesLock::~ScopedSettingsFilesLock()
{
    if (--holders == 0)
        fileLock.unlock();

    settingsFilesLock.exit();
}

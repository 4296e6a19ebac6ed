#pragma once

#include <juce_core/juce_core.h>

// Every process that uses the settings folder shares its lists, its catalogue and its roll history.
// A process that writes one of them back reads the file again, merges and writes under this lock: a
// lock of this process, then a lock on "settings-files.lock" in the settings folder that other
// processes see. Hold it only across that file work, never while anything waits for the message
// thread. It comes after the catalogue, quarantine and roll history locks and before the log's.
// When the file lock cannot be had (no access, or another process keeps it far longer than a write
// takes) the work goes ahead alone.
class ScopedSettingsFilesLock
{
public:
    // With createFolder, a missing settings folder is made first, so that two first writers still
    // meet at the lock.
    explicit ScopedSettingsFilesLock (bool createFolder);
    ~ScopedSettingsFilesLock();

private:
    JUCE_DECLARE_NON_COPYABLE (ScopedSettingsFilesLock)
};

#pragma once

#include <juce_core/juce_core.h>

#include <functional>
#include <set>

// A recursive walk of folders: depth first, each folder's entries in the order the file system
// lists them. Symbolic links are followed, but no folder is entered twice by its real path
// (platform::getCanonicalPath), so a link back to a folder above, directly or through other links,
// is not walked again and again. Every folder walk of the search and preset folders goes through
// this one.
class FolderWalk
{
public:
    // Answers whether to descend into an entry that is a folder; called for every entry.
    using Visitor = std::function<bool (const juce::File& entry, bool isFolder)>;

    // shouldStop (may be empty) is asked before every entry; once it answers true the walk ends.
    explicit FolderWalk (std::function<bool()> shouldStop = {});

    // Walks below folder, which counts as entered from then on; several calls on one walk share
    // the folders entered. False once the walk was stopped.
    bool walk (const juce::File& folder, const Visitor& visit);

    // The same, calling onFile for every file (not folder) whose name matches wildcard, letter case
    // counting as it does in the platform's file names.
    bool walkFiles (const juce::File& folder, const juce::String& wildcard,
                    const std::function<void (const juce::File&)>& onFile);

    bool wasStopped() const noexcept { return stopped; }

private:
    std::function<bool()> shouldStop;
    std::set<juce::String> enteredFolders;
    bool stopped = false;
};

// True on a pool thread whose running job was asked to exit (juce::ThreadPool::removeJob or
// removeAllJobs with interruption); a job's long walks stop on it.
bool isCurrentJobAskedToExit();

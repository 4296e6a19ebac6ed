/*
 * Walks folder trees without recursion: a stack of open directory iterators stands in for the call
 * stack, so deep trees cost heap, not stack. A folder is pushed only when the visitor asks to
 * descend into it and its canonical path is new to enteredFolders, which persists across walk
 * calls on one object. walkFiles adds a wildcard filter on top of walk.
 */
#include "FolderWalk.h"

#include "platform/Platform.h"

#include <vector>

FolderWalk::FolderWalk (std::function<bool()> stopTest) : shouldStop (std::move (stopTest)) {}

bool FolderWalk::walk (const juce::File& folder, const Visitor& visit)
{
    std::vector<juce::RangedDirectoryIterator> open;

    const auto enter = [&] (const juce::File& subfolder)
    {
        const auto canonical = vantrel::platform::getCanonicalPath (subfolder);

        // A path that resolves to nothing is skipped, and insert's second is false for a folder
        // this walk or an earlier one already entered.
        if (canonical.isNotEmpty() && enteredFolders.insert (canonical).second)
            open.emplace_back (subfolder, false, "*", juce::File::findFilesAndDirectories);
    };

    if (stopped)
        return false;

    enter (folder);

    while (! open.empty())
    {
        if (shouldStop && shouldStop())
        {
            stopped = true;
            return false;
        }

        auto& current = open.back();

        // A default-constructed iterator is the end marker: once this folder is exhausted, the
        // walk resumes in the parent's iterator below it.
        if (current == juce::RangedDirectoryIterator())
        {
            open.pop_back();
            continue;
        }

        const auto entry = *current;
        // Advancing before the visit is required, because enter may grow open and reallocate it,
        // leaving current dangling.
        ++current;

        const bool isFolder = entry.isDirectory();

        if (visit (entry.getFile(), isFolder) && isFolder)
            enter (entry.getFile());
    }

    return true;
}

bool FolderWalk::walkFiles (const juce::File& folder, const juce::String& wildcard,
                            const std::function<void (const juce::File&)>& onFile)
{
    const bool ignoreCase = ! juce::File::areFileNamesCaseSensitive();

    return walk (folder, [&] (const juce::File& entry, bool isFolder)
    {
        if (! isFolder && entry.getFileName().matchesWildcard (wildcard, ignoreCase))
            onFile (entry);

        return isFolder;
    });
}

bool isCurrentJobAskedToExit()
{
    const auto* job = juce::ThreadPoolJob::getCurrentThreadPoolJob();
    return job != nullptr && job->shouldExit();
}

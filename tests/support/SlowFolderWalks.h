#pragma once

// Folder trees that take a walk seconds to go through, and a watch that tells when a walk of one
// began: for tests that stop a walk part-way. Linux only (symbolic links and inotify).

#include <juce_core/juce_core.h>
#include <gtest/gtest.h>

#if JUCE_LINUX
 #include <poll.h>
 #include <sys/inotify.h>
 #include <unistd.h>

namespace vantrel::test
{
// A folder depth levels below root holding links back to itself. Each link is one more way into a
// folder already walked, and finding that out resolves the whole deep path: a walk of this takes
// seconds, while making it takes a fraction of that (and removing it frees no folder blocks).
inline void makeSlowFolderTree (const juce::File& root, int depth = 60, int links = 20000)
{
    auto deepest = root;
    for (int i = 0; i < depth; ++i)
        deepest = deepest.getChildFile ("d");
    ASSERT_TRUE (deepest.createDirectory());

    for (int i = 0; i < links; ++i)
    {
        const auto link = deepest.getChildFile ("l" + juce::String (i)).getFullPathName();
        ASSERT_EQ (::symlink (".", link.toRawUTF8()), 0) << link;
    }
}

// Tells when a folder is opened, as a walk does to read it.
struct FolderOpenWatch
{
    explicit FolderOpenWatch (const juce::File& folder) : fd (inotify_init1 (IN_NONBLOCK | IN_CLOEXEC))
    {
        EXPECT_GE (inotify_add_watch (fd, folder.getFullPathName().toRawUTF8(), IN_OPEN), 0);
    }

    ~FolderOpenWatch() { ::close (fd); }

    // Opens until now no longer count.
    void forgetOpens()
    {
        char events[4096];
        while (::read (fd, events, sizeof (events)) > 0) {}
    }

    bool waitForOpen (int milliseconds)
    {
        pollfd ready { fd, POLLIN, 0 };
        return ::poll (&ready, 1, milliseconds) == 1;
    }

    int fd;
};
} // namespace vantrel::test
#endif

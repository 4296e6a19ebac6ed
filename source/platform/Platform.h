#pragma once

#include <juce_core/juce_core.h>

#include <optional>

// The few things Vantrel asks of the operating system, one implementation per platform.
namespace vantrel::platform
{
// Whether a VANTREL_LOG_FILE value names an absolute path the way this platform writes one.
bool isAbsoluteLogFilePath (const juce::String& path);

// The user's application-data folder that holds the settings folder.
juce::File getUserApplicationDataFolder();

// The standard VST3 folders of this platform, full paths in search order, not tested for existence.
juce::StringArray getStandardVst3Folders();

// Sends one line to wherever a debugger or the system log shows it.
void writeDebuggerLine (const juce::String& line);

// The platform's own .vstpreset folders, searched as they are before the "VST3 Presets" folders
// inside the special folders.
juce::Array<juce::File> getNativeVstPresetFolders();

// The path of an existing file or folder with every symbolic link resolved, so that two ways to
// one folder give one text; empty when it cannot be resolved (missing, no access, a link loop).
juce::String getCanonicalPath (const juce::File& file);
// The folders under which other makers install presets in formats of their own; each may be
// empty (no such folder on this platform).
struct VendorPresetFolders
{
    juce::File allUsersApplicationData;
    juce::File userApplicationData;      // the roaming one where there are two
    juce::File programFilesX86;          // where 32-bit programs install
    juce::File allUsersDocumentsParent;  // the folder that holds the all-users documents folder
};

// This machine's own vendor preset folders.
VendorPresetFolders getMachineVendorPresetFolders();

// The machine's vendor preset folders, or the ones a test has put in their place.
VendorPresetFolders getVendorPresetFolders();

// Tests point the vendor preset finders at folders of their own for the rest of the process;
// nullopt goes back to the machine's.
void overrideVendorPresetFolders (std::optional<VendorPresetFolders> folders);

enum class SpaceForwarding
{
    forwarded,
    noHostWindow,
    noKeyInjection // the display cannot take synthetic key presses (no XTest on X11)
};

// This process's id, as the system numbers processes.
juce::uint32 getProcessId();

// What tells one version of a file from another, read in one look: its number on its volume
// (File::getFileIdentifier), its size, and when its content last changed, in nanoseconds, as finely
// as the file system keeps it (File::getLastModificationTime gives whole seconds on Linux).
struct FileStamp
{
    juce::uint64 identifier = 0;
    juce::int64 size = 0;
    juce::int64 modifiedNs = 0;
};

// Nothing for what File::existsAsFile denies (missing, a folder).
std::optional<FileStamp> getFileStamp (const juce::File& file);

// An exclusive lock on a file that every process sees (flock on Linux, LockFileEx on Windows). It is
// advisory, two locks on one file conflict even inside one process, the system drops it when its
// process ends however that happens, and child processes do not inherit it.
class InterProcessFileLock
{
public:
    InterProcessFileLock() = default;
    ~InterProcessFileLock();

    enum class Result
    {
        locked,
        heldElsewhere,
        cannotOpen // missing (when not to be created), no access, or no regular file (a pipe)
    };

    // Opens the file, creating it when asked, and takes the lock without waiting.
    Result tryLock (const juce::File& file, bool create);

    // Releases the lock and closes the file.
    void unlock();

    bool isLocked() const noexcept;

private:
    juce::pointer_sized_int handle = -1;

    JUCE_DECLARE_NON_COPYABLE (InterProcessFileLock)
};

// Passes one press of the space bar to the host's main window: the largest named, visible,
// unowned top-level window of this process that does not hold ownNativeWindow (our editor's
// peer handle, may be null). The focus goes back to our own top-level window 140 ms later.
SpaceForwarding sendSpaceToHostWindow (void* ownNativeWindow);
} // namespace vantrel::platform

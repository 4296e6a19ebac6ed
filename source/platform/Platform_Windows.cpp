/*
 * Implements the platform functions for Windows with Win32 calls and JUCE's special folders.
 * Canonical paths come from an opened handle through GetFinalPathNameByHandleW. The interprocess
 * lock is a LockFileEx on the first byte of a file kept open in handle; unlock or the destructor
 * releases it. Space forwarding enumerates this process's top-level windows and keeps the largest
 * visible, unowned, titled one other than our root. It then focuses that window through an
 * attached input thread, sends a space press and release, and gives the foreground back to our
 * root 140 ms later.
 */
#include "Platform.h"

#if JUCE_WINDOWS

#include <juce_events/juce_events.h>

#include <windows.h>

namespace vantrel::platform
{
// "C:\logs\a.txt" and "\\server\share\a.txt" count as absolute, "logs\a.txt" does not; "C:" alone
// passes through its colon check.
bool isAbsoluteLogFilePath (const juce::String& path)
{
    // A leading backslash, or a drive letter and colon.
    return path.startsWithChar ('\\') || (path.length() > 1 && path[1] == ':');
}

juce::File getUserApplicationDataFolder()
{
    return juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory);
}

juce::StringArray getStandardVst3Folders()
{
    // The CommonProgramFiles environment variable wins; when it is unset, Common Files under
    // JUCE's global applications folder stands in.
    auto common = juce::SystemStats::getEnvironmentVariable ("CommonProgramFiles", {});

    const auto commonFiles = common.isNotEmpty()
                                 ? juce::File (common)
                                 : juce::File::getSpecialLocation (juce::File::globalApplicationsDirectory)
                                       .getChildFile ("Common Files");

    const auto localAppData = juce::File::getSpecialLocation (juce::File::windowsLocalAppData);

    // Machine-wide Common Files\VST3 comes first, then the per-user
    // LocalAppData\Programs\Common\VST3.
    return { commonFiles.getChildFile ("VST3").getFullPathName(),
             localAppData.getChildFile ("Programs").getChildFile ("Common").getChildFile ("VST3").getFullPathName() };
}

void writeDebuggerLine (const juce::String& line)
{
    juce::Logger::outputDebugString (line);
}

// Windows keeps its presets only in the special folders' "VST3 Presets".
juce::Array<juce::File> getNativeVstPresetFolders() { return {}; }

juce::String getCanonicalPath (const juce::File& file)
{
    // Backup semantics let the handle name a folder; no access right is needed to ask its path.
    const auto handle = CreateFileW (file.getFullPathName().toWideCharPointer(), 0,
                                     FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                     FILE_FLAG_BACKUP_SEMANTICS, nullptr);

    if (handle == INVALID_HANDLE_VALUE)
        return {};

    // 32768 zeroed wide characters; passing 32767 keeps room for the terminator.
    juce::HeapBlock<wchar_t> path (32768, true);
    const auto length = GetFinalPathNameByHandleW (handle, path, 32767, FILE_NAME_NORMALIZED);
    CloseHandle (handle);

    // Zero means failure and a value at or above the size passed is the length needed, so both
    // give an empty path; the text keeps any prefix the call adds, such as \\?\.
    if (length == 0 || length >= 32767)
        return {};

    return juce::String (path.get(), (size_t) length);
}

VendorPresetFolders getMachineVendorPresetFolders()
{
    // Used only when it holds an absolute path; otherwise the fixed default below applies.
    const auto x86 = juce::SystemStats::getEnvironmentVariable ("ProgramFiles(x86)", {});

    return { juce::File::getSpecialLocation (juce::File::commonApplicationDataDirectory),
             juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory),
             juce::File (juce::File::isAbsolutePath (x86) ? x86 : juce::String ("C:\\Program Files (x86)")),
             juce::File::getSpecialLocation (juce::File::commonDocumentsDirectory).getParentDirectory() };
}

juce::uint32 getProcessId() { return (juce::uint32) GetCurrentProcessId(); }

// JUCE reads the file's time to the millisecond here.
std::optional<FileStamp> getFileStamp (const juce::File& file)
{
    if (! file.existsAsFile())
        return std::nullopt;

    // Milliseconds become nanoseconds, e.g. 1500 ms gives 1500000000, matching the unit of the
    // Linux stamp.
    return FileStamp { file.getFileIdentifier(), file.getSize(),
                       file.getLastModificationTime().toMilliseconds() * 1000000 };
}

InterProcessFileLock::~InterProcessFileLock() { unlock(); }

InterProcessFileLock::Result InterProcessFileLock::tryLock (const juce::File& file, bool create)
{
    unlock();

    // No delete sharing: a lock file stays while somebody holds it. The handle is not inheritable.
    const auto fileHandle = CreateFileW (file.getFullPathName().toWideCharPointer(), GENERIC_READ,
                                         FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                         create ? OPEN_ALWAYS : OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);

    // A sharing violation means another opener refused to share the file, so it is reported as
    // held elsewhere.
    if (fileHandle == INVALID_HANDLE_VALUE)
        return GetLastError() == ERROR_SHARING_VIOLATION ? Result::heldElsewhere : Result::cannotOpen;

    // The zeroed OVERLAPPED sets offset 0, so the lock covers the file's first byte only.
    OVERLAPPED firstByte {};

    // LOCKFILE_FAIL_IMMEDIATELY keeps tryLock from waiting; ERROR_LOCK_VIOLATION marks another
    // holder, any other error counts as cannotOpen.
    if (! LockFileEx (fileHandle, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &firstByte))
    {
        const bool busy = GetLastError() == ERROR_LOCK_VIOLATION;
        CloseHandle (fileHandle);
        return busy ? Result::heldElsewhere : Result::cannotOpen;
    }

    // INVALID_HANDLE_VALUE is returned above, so -1 in handle always means no lock.
    handle = (juce::pointer_sized_int) fileHandle;
    return Result::locked;
}

void InterProcessFileLock::unlock()
{
    if (handle == -1)
        return;

    // The unlocked range must match the locked one: one byte at offset 0.
    OVERLAPPED firstByte {};
    UnlockFileEx ((HANDLE) handle, 0, 1, 0, &firstByte);
    CloseHandle ((HANDLE) handle);
    handle = -1;
}

bool InterProcessFileLock::isLocked() const noexcept { return handle != -1; }

//==============================================================================
namespace
{
struct HostWindowSearch
{
    HWND ownRoot = nullptr;
    HWND best = nullptr;
    long long bestArea = 0;
};

// Always returns TRUE, so EnumWindows visits every top-level window.
BOOL CALLBACK findHostWindow (HWND window, LPARAM context)
{
    auto& search = *reinterpret_cast<HostWindowSearch*> (context);
    DWORD pid = 0;
    GetWindowThreadProcessId (window, &pid);

    // Windows of other processes, our own root, hidden or owned windows and untitled windows are
    // skipped.
    if (pid != GetCurrentProcessId() || window == search.ownRoot || ! IsWindowVisible (window)
        || GetWindow (window, GW_OWNER) != nullptr || GetWindowTextLengthW (window) <= 0)
        return TRUE;

    RECT r {};
    GetWindowRect (window, &r);
    // An 800 by 600 window gives 480000; the comparison is strict, so on a tie the earlier window
    // stays.
    const auto area = (long long) (r.bottom - r.top) * (long long) (r.right - r.left);

    if (area > search.bestArea)
    {
        search.best = window;
        search.bestArea = area;
    }

    return TRUE;
}
} // namespace

SpaceForwarding sendSpaceToHostWindow (void* ownNativeWindow)
{
    HostWindowSearch search;

    // GA_ROOT climbs to our top-level window, the one excluded from the search and refocused
    // afterwards.
    if (ownNativeWindow != nullptr)
        search.ownRoot = GetAncestor ((HWND) ownNativeWindow, GA_ROOT);

    EnumWindows (findHostWindow, (LPARAM) &search);

    if (search.best == nullptr)
        return SpaceForwarding::noHostWindow;

    const auto currentThread = GetCurrentThreadId();
    const auto hostThread = GetWindowThreadProcessId (search.best, nullptr);
    // Attaching joins our input state to the host window's thread so SetFocus can reach it;
    // nothing is attached when the thread is ours or unknown.
    const bool attached = hostThread != 0 && hostThread != currentThread
                          && AttachThreadInput (currentThread, hostThread, TRUE) != 0;

    BringWindowToTop (search.best);
    SetForegroundWindow (search.best);
    SetFocus (search.best);

    INPUT inputs[2] {};
    inputs[0].type = INPUT_KEYBOARD;
    inputs[0].ki.wVk = VK_SPACE;
    inputs[1].type = INPUT_KEYBOARD;
    inputs[1].ki.wVk = VK_SPACE;
    inputs[1].ki.dwFlags = KEYEVENTF_KEYUP;
    // A key-down then a key-up for VK_SPACE, delivered to whichever window holds the focus.
    SendInput (2, inputs, sizeof (INPUT));

    if (attached)
        AttachThreadInput (currentThread, hostThread, FALSE);

    // The root handle is captured by value and brought to the foreground 140 ms later on the
    // message thread.
    if (auto ownRoot = search.ownRoot)
        juce::Timer::callAfterDelay (140, [ownRoot] { SetForegroundWindow (ownRoot); });

    return SpaceForwarding::forwarded;
}
} // namespace vantrel::platform

#endif

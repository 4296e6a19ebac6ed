#include "RegularFile.h"

#if ! JUCE_WINDOWS
 #include <cerrno>
 #include <fcntl.h>
 #include <sys/stat.h>
 #include <sys/utsname.h>
 #include <unistd.h>
#endif

namespace vantrel::platform
{
#if ! JUCE_WINDOWS
namespace
{
// Reads at the stream's own position (pread), never past the size the file had when opened: a
// file that grows while it is read does not keep the reader going.
class RegularFileInputStream final : public juce::InputStream
{
public:
    RegularFileInputStream (int descriptor, juce::int64 size) : fd (descriptor), length (size) {}
    ~RegularFileInputStream() override { ::close (fd); }

    juce::int64 getTotalLength() override { return length; }
    bool isExhausted() override { return position >= length; }
    juce::int64 getPosition() override { return position; }

    bool setPosition (juce::int64 newPosition) override
    {
        position = juce::jlimit ((juce::int64) 0, length, newPosition);
        return position == newPosition;
    }

    int read (void* destination, int maxBytes) override
    {
        const auto wanted = (size_t) juce::jlimit ((juce::int64) 0, length - position, (juce::int64) maxBytes);
        size_t done = 0;

        while (done < wanted)
        {
            const auto n = ::pread (fd, static_cast<char*> (destination) + done, wanted - done,
                                    (off_t) (position + (juce::int64) done));

            if (n < 0 && errno == EINTR)
                continue;

            if (n <= 0)
                break;

            done += (size_t) n;
        }

        position += (juce::int64) done;
        return (int) done;
    }

private:
    const int fd;
    const juce::int64 length;
    juce::int64 position = 0;

    JUCE_DECLARE_NON_COPYABLE (RegularFileInputStream)
};

// openRegularFileDescriptor, with what fstat said of the opened file.
int openRegular (const juce::File& file, int flags, struct stat& info)
{
    const auto path = file.getFullPathName();
    if (path.isEmpty())
        return -1;

    // A first look at the name, so that a device is not even opened (opening one can act on it).
    const bool creating = (flags & O_CREAT) != 0;

    if (::stat (path.toRawUTF8(), &info) == 0 ? ! S_ISREG (info.st_mode) : ! (creating && errno == ENOENT))
        return -1;

    // Without O_NONBLOCK, opening a pipe that took the file's place since that look would wait for
    // a writer; with it the open returns at once, and the kind of what was opened decides.
    int fd = -1;

    do
        fd = ::open (path.toRawUTF8(), flags | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0644);
    while (fd < 0 && errno == EINTR);

    if (fd < 0)
        return -1;

    // Reads go back to blocking, so that no file system answers one with EAGAIN.
    const auto status = ::fcntl (fd, F_GETFL);

    if (::fstat (fd, &info) != 0 || ! S_ISREG (info.st_mode) || status == -1
        || ::fcntl (fd, F_SETFL, status & ~O_NONBLOCK) == -1)
    {
        ::close (fd);
        return -1;
    }

    return fd;
}
} // namespace

int openRegularFileDescriptor (const juce::File& file, int flags)
{
    struct stat info {};
    return openRegular (file, flags, info);
}

bool vst3BundleOpensOnlyRegularFiles (const juce::String& bundlePath)
{
    const juce::File bundle (bundlePath);
    const auto contents = bundle.getChildFile ("Contents");

    // The library's folder as JUCE names it: the machine's name from uname, then "-linux".
    struct utsname machine {};
    const juce::String architecture (::uname (&machine) == 0 ? machine.machine : "");

    for (const auto& file : { contents.getChildFile ("Resources").getChildFile ("moduleinfo.json"),
                              contents.getChildFile ("moduleinfo.json"),
                              contents.getChildFile (architecture + "-linux")
                                  .getChildFile (bundle.getFileNameWithoutExtension() + ".so") })
    {
        struct stat info {};

        if (::stat (file.getFullPathName().toRawUTF8(), &info) == 0 && ! S_ISREG (info.st_mode))
            return false;
    }

    return true;
}

std::unique_ptr<juce::InputStream> openRegularFile (const juce::File& file)
{
    struct stat info {};
    const int fd = openRegular (file, O_RDONLY, info);
    if (fd < 0)
        return nullptr;

    return std::make_unique<RegularFileInputStream> (fd, (juce::int64) info.st_size);
}
#else
// Named pipes live apart from the files of a folder here, so a folder's entry is read as it is.
bool vst3BundleOpensOnlyRegularFiles (const juce::String&) { return true; }

std::unique_ptr<juce::InputStream> openRegularFile (const juce::File& file)
{
    if (! file.existsAsFile())
        return nullptr;

    auto stream = std::make_unique<juce::FileInputStream> (file);
    if (! stream->openedOk())
        return nullptr;

    return stream;
}
#endif

bool loadRegularFileAsData (const juce::File& file, juce::MemoryBlock& bytes)
{
    const auto stream = openRegularFile (file);
    return stream != nullptr && stream->getTotalLength() == (juce::int64) stream->readIntoMemoryBlock (bytes);
}

juce::String loadRegularFileAsString (const juce::File& file)
{
    const auto stream = openRegularFile (file);
    return stream != nullptr ? stream->readEntireStreamAsString() : juce::String();
}
} // namespace vantrel::platform

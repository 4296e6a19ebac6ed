// Files read by name are read only when they are regular files: the shared reader gives what JUCE's
// own loaders give for a regular file and refuses the rest without waiting, and every reader of a
// settings file or lock treats a pipe under its file's name as a missing file. A reader that opens
// the pipe waits for a writer that never comes, so a fault here shows as the test's time limit.

#include "TestSupport.h"
#include "platform/RegularFile.h"
#include "roll/Catalogue.h"
#include "roll/Quarantine.h"
#include "roll/RollHistory.h"
#include "roll/ScanFolders.h"
#include "roll/SettingsFilesLock.h"
#include "roll/SettingsFolder.h"

#include <gtest/gtest.h>

#include <cstring>

#if JUCE_LINUX
 #include <fcntl.h>
 #include <sys/socket.h>
 #include <sys/un.h>
 #include <unistd.h>
#endif

namespace
{
using namespace vantrel::test;
using namespace vantrel::platform;

juce::File scratch (const juce::String& name) { return getTestHome().getChildFile ("regular").getChildFile (name); }

// The same bytes through JUCE's loaders and ours: text decoded alike (byte-order marks, UTF-16,
// malformed UTF-8, a NUL inside), data alike, for files from empty to larger than one read.
TEST (RegularFile, ReadsWhatJucesLoadersRead)
{
    std::string large;
    for (int i = 0; i < 40000; ++i)
        large += (char) ('a' + i % 26);

    const std::pair<const char*, std::string> cases[] = {
        { "empty", "" },
        { "ascii", "plain text\r\nsecond line" },
        { "utf8 with mark", "\xef\xbb\xbf" "caf\xc3\xa9" },
        { "utf16 little-endian", std::string ("\xff\xfe" "a\0b\0", 6) },
        { "utf16 big-endian", std::string ("\xfe\xff\0a\0b", 6) },
        { "utf16 odd length", std::string ("\xff\xfe" "a\0b", 5) },
        { "malformed utf8", "ab\xc3(\xe2\x82 \xff\xfe end" },
        { "nul inside", std::string ("before\0after", 12) },
        { "mark alone", "\xef\xbb\xbf" },
        { "larger than one read", large },
    };

    for (const auto& [what, bytes] : cases)
    {
        SCOPED_TRACE (what);
        const auto file = scratch (juce::String (what).replaceCharacter (' ', '-') + ".bin");
        ASSERT_TRUE (file.getParentDirectory().createDirectory());
        ASSERT_TRUE (file.replaceWithData (bytes.data(), bytes.size()));

        EXPECT_EQ (loadRegularFileAsString (file), file.loadFileAsString());

        juce::MemoryBlock ours ("x", 1), juces ("x", 1);
        EXPECT_EQ (loadRegularFileAsData (file, ours), file.loadFileAsData (juces));
        EXPECT_EQ (ours, juces);
        EXPECT_EQ (ours.getSize(), bytes.size() + 1);
    }
}

// The stream keeps its own position: what the NKS reader's seeks rely on.
TEST (RegularFile, StreamSeeksWithinTheFile)
{
    const auto file = scratch ("ten.bin");
    ASSERT_TRUE (file.getParentDirectory().createDirectory());
    ASSERT_TRUE (file.replaceWithText ("0123456789"));

    const auto in = openRegularFile (file);
    ASSERT_TRUE (in != nullptr);
    EXPECT_EQ (in->getTotalLength(), 10);

    char part[4] = {};
    ASSERT_TRUE (in->setPosition (6));
    EXPECT_EQ (in->read (part, 4), 4);
    EXPECT_EQ (std::string (part, 4), "6789");
    EXPECT_TRUE (in->isExhausted());
    EXPECT_EQ (in->read (part, 4), 0);

    ASSERT_TRUE (in->setPosition (1));
    EXPECT_EQ (in->read (part, 2), 2);
    EXPECT_EQ (std::string (part, 2), "12");
    EXPECT_EQ (in->getPosition(), 3);
    EXPECT_FALSE (in->setPosition (-1));
}

#if JUCE_LINUX
// Whatever else stands under a name reads as missing, and a pipe is not waited on.
TEST (RegularFile, RefusesAllButRegularFiles)
{
    const auto folder = scratch ("folder");
    ASSERT_TRUE (folder.createDirectory());

    const auto pipe = scratch ("pipe");
    ASSERT_TRUE (makeFifo (pipe));

    const auto linkToPipe = scratch ("link to pipe");
    ASSERT_TRUE (juce::File::createSymbolicLink (linkToPipe, pipe.getFullPathName(), false));

    const auto socketFile = scratch ("socket");
    const int listening = ::socket (AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE (listening, 0);
    sockaddr_un address {};
    address.sun_family = AF_UNIX;
    std::strncpy (address.sun_path, socketFile.getFullPathName().toRawUTF8(), sizeof (address.sun_path) - 1);
    ASSERT_EQ (::bind (listening, reinterpret_cast<const sockaddr*> (&address), sizeof (address)), 0);

    const auto device = scratch ("device");
    ASSERT_TRUE (juce::File::createSymbolicLink (device, "/dev/null", false));

    for (const auto& file : { folder, pipe, linkToPipe, socketFile, device, scratch ("missing") })
    {
        SCOPED_TRACE (file.getFileName());
        EXPECT_TRUE (openRegularFile (file) == nullptr);
        juce::MemoryBlock bytes;
        EXPECT_FALSE (loadRegularFileAsData (file, bytes));
        EXPECT_TRUE (bytes.isEmpty());
        EXPECT_EQ (loadRegularFileAsString (file), juce::String());
        EXPECT_EQ (openRegularFileDescriptor (file, O_RDONLY), -1);
    }

    ::close (listening);

    // Created when missing, but a pipe under the name is still refused.
    const auto created = scratch ("created.lock");
    const int fd = openRegularFileDescriptor (created, O_RDONLY | O_CREAT);
    EXPECT_GE (fd, 0);
    EXPECT_TRUE (created.existsAsFile());
    ::close (fd);
    EXPECT_EQ (openRegularFileDescriptor (pipe, O_RDONLY | O_CREAT), -1);
}

// One case a process, so each reader meets the pipe at its first read of the process.
struct PipeCase
{
    const char* name;
    std::function<juce::File()> pipeAt;
    std::function<void()> readAndCheck;
};

void PrintTo (const PipeCase& c, std::ostream* os) { *os << c.name; }

const juce::String bundle = "/opt/vst3/Some Effect.vst3";

// A marker of a process that has ended (no such process id), as it would have left it.
const juce::String endedId = "2147483646";
juce::File endedMarker() { return getTestSettingsFolder().getChildFile ("scan-inflight-" + endedId + ".txt"); }

const PipeCase pipeCases[] = {
    { "CatalogueFile", [] { return getCatalogueFile(); },
      []
      {
          const juce::ScopedLock sl (getCatalogueLock());
          loadCatalogue();
          EXPECT_TRUE (getCatalogue().empty());
      } },
    { "ScanPathsFile", [] { return getScanPathsFile(); },
      []
      {
          const auto settings = loadScanFolderSettings();
          EXPECT_TRUE (settings.useStandardFolders);
          EXPECT_TRUE (settings.userFolders.isEmpty());
      } },
    { "QuarantineFile", [] { return getQuarantineFile(); }, [] { EXPECT_FALSE (isQuarantined (bundle)); } },
    { "StrikesFile", [] { return getStrikesFile(); },
      []
      {
          EXPECT_FALSE (isQuarantined (bundle));
          clearStrike (bundle);
      } },
    { "OlderInflightMarker", [] { return getInflightFile(); }, [] { EXPECT_FALSE (isQuarantined (bundle)); } },
    { "MarkerOfAnEndedProcess", [] { return endedMarker(); }, [] { EXPECT_FALSE (isQuarantined (bundle)); } },
    { "LivenessFileOfAMarker",
      []
      {
          EXPECT_TRUE (endedMarker().replaceWithText (bundle));
          return endedMarker().withFileExtension ("lock");
      },
      []
      {
          EXPECT_FALSE (isQuarantined (bundle));
          EXPECT_TRUE (endedMarker().existsAsFile()) << "a marker whose liveness cannot be told is left alone";
      } },
    { "SettingsFilesLock", [] { return getTestSettingsFolder().getChildFile ("settings-files.lock"); },
      [] { const ScopedSettingsFilesLock files (false); } },
    { "RollHistoryFile", [] { return getRollHistoryFile(); },
      []
      {
          const auto history = getRollHistorySnapshot();
          EXPECT_TRUE (history.rizazaz.isEmpty());
          EXPECT_TRUE (history.makers.isEmpty());
          EXPECT_TRUE (history.families.isEmpty());
      } },
};

class PipeInPlaceOfFile : public testing::TestWithParam<PipeCase>
{
};

TEST_P (PipeInPlaceOfFile, ReadsAsMissing)
{
    const auto& c = GetParam();
    getTestSettingsFolder();
    ASSERT_TRUE (makeFifo (c.pipeAt()));
    c.readAndCheck();
}

INSTANTIATE_TEST_SUITE_P (Readers, PipeInPlaceOfFile, testing::ValuesIn (pipeCases),
                          [] (const auto& testCase) { return std::string (testCase.param.name); });
#endif
} // namespace

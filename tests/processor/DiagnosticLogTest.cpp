/*
 * Checks the diagnostic log by writing lines with logLine and reading the file back. It covers the
 * line format (clock time to the millisecond, a thread tag, then the text) and where the file
 * goes: the default path, an absolute VANTREL_LOG_FILE, and the fallback file when the path cannot
 * be written. It also covers the VANTREL_LOG switch. The default-file test expects the logs folder
 * to be absent until its first line, so it relies on a fresh test home.
 */
#include "TestSupport.h"
#include "processor/DiagnosticLog.h"

#include <thread>

using vantrel::test::ScopedEnv;

namespace
{
// A random 64-bit value in hex, so the line this test writes can be told apart from anything
// already in the fallback file.
juce::String uniqueMarker()
{
    return "marker-" + juce::String::toHexString (juce::Random::getSystemRandom().nextInt64());
}
} // namespace

TEST (DiagnosticLog, LineFormatHasTimeMillisecondsAndThreadTag)
{
    const juce::Time t (2026, 0, 5, 9, 5, 3, 7, true);
    // The flag alone picks the tag: true gives "[msg ]" and false gives "[work]", both six
    // characters wide. Each time field is zero-padded, so 9, 5, 3 and 7 ms print as 09:05:03.007.
    EXPECT_EQ (formatLogLine (t, true, "scan: hello"), "09:05:03.007 [msg ] scan: hello\n");
    EXPECT_EQ (formatLogLine (t, false, "scan: hello"), "09:05:03.007 [work] scan: hello\n");

    // Every field at its largest prints as it is, with 999 ms staying .999 rather than carrying
    // into the next second.
    const juce::Time late (2026, 11, 31, 23, 59, 59, 999, true);
    EXPECT_TRUE (formatLogLine (late, true, "x").startsWith ("23:59:59.999 [msg ] x"));
}

TEST (DiagnosticLog, DefaultFileIsInTheSettingsFoldersLogsFolderWithCrLf)
{
    const auto expected = vantrel::test::getTestHome().getChildFile (".config/Qelm Vantrel/logs/vantrel.log");
    EXPECT_EQ (getLogFile(), expected);
    EXPECT_FALSE (expected.getParentDirectory().exists());

    // The second line has an embedded newline and trailing blanks; the expected text keeps both,
    // with every line break written as \r\n.
    logLine ("first line");
    logLine ("two\nparts  ");

    ASSERT_TRUE (expected.existsAsFile());
    juce::MemoryBlock bytes;
    expected.loadFileAsData (bytes);
    const auto text = bytes.toString();
    // Each ? stands for one digit of the clock time, which is not fixed; false makes the match
    // case-sensitive.
    EXPECT_TRUE (juce::String (text).matchesWildcard ("??:??:??.??? [msg ] first line\r\n??:??:??.??? [msg ] two\r\nparts  \r\n", false))
        << text;
    // A UTF-8 byte-order mark would begin with 0xEF.
    EXPECT_NE ((unsigned char) bytes[0], 0xef) << "no byte-order mark";
}

TEST (DiagnosticLog, PoolThreadsAreTaggedWork)
{
    // A thread other than the one running the tests, whose own lines are tagged "[msg ]" in the
    // other tests.
    std::thread worker ([] { logLine ("from a worker"); });
    worker.join();
    EXPECT_TRUE (getLogFile().loadFileAsString().contains ("[work] from a worker"));
}

TEST (DiagnosticLog, AbsoluteLogFileIsUsedAndReadForEveryLine)
{
    const auto dir = vantrel::test::getTestHome().getChildFile ("elsewhere/deeper");
    const auto first = dir.getChildFile ("one.log");
    const auto second = dir.getChildFile ("two.log");

    {
        // The blanks around the path are trimmed: getLogFile equals first exactly, and the missing
        // folders are created on write.
        ScopedEnv env ("VANTREL_LOG_FILE", "  " + first.getFullPathName() + " ");
        EXPECT_EQ (getLogFile(), first);
        logLine ("to the first");
    }
    {
        // The variable is read again for each line, so this line goes to the second file only.
        ScopedEnv env ("VANTREL_LOG_FILE", second.getFullPathName());
        logLine ("to the second");
    }

    EXPECT_TRUE (first.loadFileAsString().contains ("to the first"));
    EXPECT_FALSE (first.loadFileAsString().contains ("to the second"));
    EXPECT_TRUE (second.loadFileAsString().contains ("to the second"));
}

TEST (DiagnosticLog, RelativeLogFileIsIgnored)
{
    // A path that is not absolute leaves the default file name and logs folder in place.
    ScopedEnv env ("VANTREL_LOG_FILE", juce::String ("relative/file.log"));
    EXPECT_EQ (getLogFile().getFileName(), "vantrel.log");
    EXPECT_EQ (getLogFile().getParentDirectory().getFileName(), "logs");
}

TEST (DiagnosticLog, UnwritableLogFileGoesToTheFallback)
{
    const auto marker = uniqueMarker();
    // No file can be created under /proc, so the line lands in the fallback file with its usual
    // tag.
    ScopedEnv env ("VANTREL_LOG_FILE", juce::String ("/proc/vantrel-not-here/x.log"));
    logLine (marker);
    EXPECT_TRUE (getFallbackLogFile().loadFileAsString().contains ("[msg ] " + marker));
    EXPECT_EQ (getFallbackLogFile().getFileName(), "vantrel-fallback.log");
}

TEST (DiagnosticLog, ZeroWithBlanksDisablesLoggingForTheProcess)
{
    ScopedEnv env ("VANTREL_LOG", juce::String (" 0 "));
    logLine ("never written");
    EXPECT_FALSE (getLogFile().exists());

    // The flag is computed once: a later change does not switch it back on.
    ScopedEnv on ("VANTREL_LOG", juce::String ("1"));
    logLine ("still not written");
    EXPECT_FALSE (getLogFile().exists());
}

TEST (DiagnosticLog, FalseOrNoDoNotDisableLogging)
{
    // This reads the variable on every call, unlike logLine's flag; only 0, blanks aside, turns
    // logging off, so "00" and the empty string keep it on.
    EXPECT_TRUE (isLoggingEnabledByEnvironment());
    for (auto* value : { "false", "no", "00", "" })
    {
        ScopedEnv env ("VANTREL_LOG", juce::String (value));
        EXPECT_TRUE (isLoggingEnabledByEnvironment()) << value;
    }
    ScopedEnv off ("VANTREL_LOG", juce::String ("0"));
    EXPECT_FALSE (isLoggingEnabledByEnvironment());
}

/*
 * Tests the plain-text session record: its twelve-character key layout, when a processor writes it
 * into the settings folder, and the session-start lines a processor logs. buildSessionRecord is
 * called directly with a fixed time and host strings, while the processor cases depend on
 * environment variables set through ScopedEnv and on whether the test settings folder exists yet.
 */
#include "TestSupport.h"
#include "processor/DiagnosticLog.h"
#include "processor/SessionRecord.h"
#include "processor/VantrelProcessor.h"

#include <regex>

using vantrel::test::ScopedEnv;

TEST (SessionRecord, LinesAreTwelveCharacterKeysWithCrLf)
{
    // juce::Time counts months from zero, so 11 is December, and 14:05:09 local time prints as
    // 2:05:09pm on the first line.
    const juce::Time t (2026, 11, 12, 14, 5, 9, 0, true);
    const auto text = buildSessionRecord (t, "VST3", "Some Host", "host.bin");
    auto lines = juce::StringArray::fromLines (text);
    ASSERT_EQ (lines.size(), 9); // eight lines and the empty rest after the last line end
    EXPECT_EQ (lines[0], "12 Dec 2026 2:05:09pm");
    // Each key plus its padding fills twelve characters, for example "build:" and six spaces.
    EXPECT_EQ (lines[1], "build:      " + getBuildStamp());
    EXPECT_EQ (lines[2], "wrapper:    VST3");
    EXPECT_EQ (lines[3], "host:       Some Host");
    EXPECT_EQ (lines[4], "exe:        host.bin");
    EXPECT_EQ (lines[5], "logEnabled: yes");
    EXPECT_EQ (lines[6], "logFile:    " + getLogFile().getFullPathName());
    // "logWritable:" is exactly twelve characters, so the value follows with no space.
    EXPECT_EQ (lines[7], "logWritable:yes");
    // The build stamp must be a three-letter month, a space-padded day, a four-digit year and a
    // 24-hour time.
    EXPECT_TRUE (std::regex_match (getBuildStamp().toStdString(),
                                   std::regex ("[A-Z][a-z]{2} [ 0-9][0-9] [0-9]{4} [0-9]{2}:[0-9]{2}:[0-9]{2}")));
}

TEST (SessionRecord, NotWrittenBeforeTheSettingsFolderExistsThenWrittenByTheNextProcessor)
{
    const auto record = vantrel::test::getTestSettingsFolder (false).getChildFile ("last-session.txt");
    {
        VantrelProcessor first;
        // The folder does not exist while the first processor is alive, so no record is written.
        EXPECT_FALSE (record.exists());
    }
    // The first processor's log lines created the settings folder.
    {
        // Logging is switched off for the second processor, which the record reports as
        // "logEnabled: no".
        ScopedEnv off ("VANTREL_LOG", juce::String ("0"));
        VantrelProcessor second;
    }
    ASSERT_TRUE (record.existsAsFile());

    juce::MemoryBlock bytes;
    record.loadFileAsData (bytes);
    const auto text = bytes.toString();
    EXPECT_TRUE (text.endsWith ("\r\n"));
    // Splitting on line feed alone gives nine pieces, eight lines and the empty tail, so every
    // line, the last one included, ends in a line feed.
    EXPECT_EQ (juce::StringArray::fromTokens (text, "\n", {}).size(), 9);
    EXPECT_TRUE (text.contains ("\r\nwrapper:    Undefined\r\n"));
    EXPECT_TRUE (text.contains ("\r\nlogEnabled: no\r\n"));
    EXPECT_TRUE (text.contains ("\r\nlogWritable:yes\r\n"));
}

TEST (SessionRecord, SessionStartLinesInOrder)
{
    VantrelProcessor p;
    const auto lines = juce::StringArray::fromLines (getLogFile().loadFileAsString());
    ASSERT_GE (lines.size(), 3);
    EXPECT_TRUE (lines[0].endsWith ("] ==== session start: Vantrel v1.1.1 (Undefined) ====")) << lines[0];
    EXPECT_TRUE (lines[1].contains ("] host: ")) << lines[1];
    EXPECT_TRUE (lines[1].contains (" | exe: ")) << lines[1];
    EXPECT_TRUE (lines[2].endsWith ("] log file: " + getLogFile().getFullPathName())) << lines[2];
}

TEST (SessionRecord, NamedLogFileIsRecorded)
{
    // A log file path is given by the variable, and the record names it as given.
    ScopedEnv env ("VANTREL_LOG_FILE", juce::String ("/proc/vantrel-not-here/x.log"));
    const auto text = buildSessionRecord (juce::Time::getCurrentTime(), "VST3", "h", "e");
    EXPECT_TRUE (text.contains ("\nlogFile:    /proc/vantrel-not-here/x.log\n"));
}

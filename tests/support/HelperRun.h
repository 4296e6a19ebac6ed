#pragma once

#include "TestSupport.h"

namespace vantrel::test
{
// One run of a program from tests/helpers/ in a process of its own: what it printed and how it
// ended (its exit code, or 128 + the signal that killed it).
struct HelperRun
{
    juce::StringArray lines;
    int exitStatus = -1;
};

inline HelperRun runHelperProgram (const juce::String& name, const juce::StringArray& arguments)
{
    // The shell reports a death by signal, which ChildProcess cannot.
    juce::StringArray command ("/bin/sh", "-c", "\"$0\" \"$@\" 2>/dev/null; echo \"exit=$?\"",
                               getHelperProgram (name).getFullPathName());
    command.addArray (arguments);

    HelperRun run;
    juce::ChildProcess process;

    if (! process.start (command, juce::ChildProcess::wantStdOut))
    {
        ADD_FAILURE() << "could not start " << name;
        return run;
    }

    run.lines = juce::StringArray::fromLines (process.readAllProcessOutput().trim());
    process.waitForProcessToFinish (120000);

    if (run.lines.size() > 0 && run.lines[run.lines.size() - 1].startsWith ("exit="))
    {
        run.exitStatus = run.lines[run.lines.size() - 1].fromFirstOccurrenceOf ("=", false, false).getIntValue();
        run.lines.remove (run.lines.size() - 1);
    }

    return run;
}
} // namespace vantrel::test

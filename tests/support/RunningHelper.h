#pragma once

#include "HelperRun.h"

#include <memory>

namespace vantrel::test
{
// A program from tests/helpers/ running alongside the test, for cases where processes overlap. It
// is started directly, without a shell, so that kill() ends the helper itself.
class RunningHelper
{
public:
    RunningHelper (const juce::String& name, const juce::StringArray& arguments)
    {
        juce::StringArray command (getHelperProgram (name).getFullPathName());
        command.addArray (arguments);

        if (! process->start (command, juce::ChildProcess::wantStdOut))
            ADD_FAILURE() << "could not start " << name;
    }

    // A helper left running by a failed test would hold on to what it locks.
    ~RunningHelper()
    {
        if (process->isRunning())
            kill();
    }

    bool isRunning() const { return process->isRunning(); }

    // Ends it at once, as a crash or the task manager would.
    void kill()
    {
        process->kill();
        process->waitForProcessToFinish (10000);
    }

    // Waits for it to end; what it printed and its exit code (a helper that was killed or died by a
    // signal reports no exit code of its own).
    HelperRun finish()
    {
        HelperRun run;
        run.lines = juce::StringArray::fromLines (process->readAllProcessOutput().trim());
        run.lines.removeEmptyStrings();

        if (process->waitForProcessToFinish (120000))
            run.exitStatus = (int) process->getExitCode();
        else
            ADD_FAILURE() << "a helper did not finish";

        return run;
    }

private:
    std::unique_ptr<juce::ChildProcess> process = std::make_unique<juce::ChildProcess>();
};
} // namespace vantrel::test

#include "RollJob.h"

void RollJob::operator()() const { runRollJob (*this); }

void runRollJob (const RollJob&)
{
    // The search and the choice are not built yet: the roll stays in its rolling state.
}

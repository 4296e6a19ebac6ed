#pragma once

#include <sys/resource.h>

// A helper that may be killed by a crashing fixture on purpose leaves no core file behind.
inline void leaveNoCoreFile()
{
    const rlimit noCore { 0, 0 };
    setrlimit (RLIMIT_CORE, &noCore);
}

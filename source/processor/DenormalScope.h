#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#if defined(__SSE__) || defined(__x86_64__) || defined(_M_X64)
 #include <xmmintrin.h>
#endif

// Denormals flushed to zero for the scope and the floating-point mode of the start restored at its
// end, as juce::ScopedNoDenormals does; on x86 the control register is written only when the mode
// differs (reading it is cheap, each write costs a pipeline's worth), so a host that already runs
// its audio thread without denormals pays no write at all.
class DenormalScope
{
public:
#if defined(__SSE__) || defined(__x86_64__) || defined(_M_X64)
    DenormalScope() noexcept : entry (_mm_getcsr())
    {
        if ((entry & flushBits) != flushBits)
            _mm_setcsr (entry | flushBits);
    }

    ~DenormalScope()
    {
        // The mode bits only: the sticky exception flags say nothing about the mode.
        if ((_mm_getcsr() & ~exceptionFlags) != (entry & ~exceptionFlags))
            _mm_setcsr (entry);
    }

private:
    static constexpr unsigned int flushBits = 0x8040; // flush to zero, denormals are zero
    static constexpr unsigned int exceptionFlags = 0x3f;
    const unsigned int entry;
#else
private:
    juce::ScopedNoDenormals noDenormals;
#endif

    JUCE_DECLARE_NON_COPYABLE (DenormalScope)
};

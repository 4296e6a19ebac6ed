#pragma once

// VANTREL_UNDER_SANITIZER is 1 in a build with AddressSanitizer or ThreadSanitizer (another compiler
// and another optimisation than the release build, and an allocator of the sanitizer's own).
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
 #define VANTREL_UNDER_SANITIZER 1
#elif defined(__has_feature)
 #if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
  #define VANTREL_UNDER_SANITIZER 1
 #endif
#endif
#ifndef VANTREL_UNDER_SANITIZER
 #define VANTREL_UNDER_SANITIZER 0
#endif

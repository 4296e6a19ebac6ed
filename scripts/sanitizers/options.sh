# Sourced by scripts/sanitize.sh and scripts/fuzz.sh: every sanitizer report stops the process that
# made it, and only the suppressions kept here (other projects' code) are let through.
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
# intercept_tls_get_addr=0: clang 14's leak checker reads the thread-local blocks of plug-ins
# already unloaded (our fixtures, hosted and let go) and crashes itself at exit.
export ASAN_OPTIONS="halt_on_error=1:abort_on_error=1:detect_leaks=1:intercept_tls_get_addr=0"
export UBSAN_OPTIONS="halt_on_error=1:abort_on_error=1:print_stacktrace=1:suppressions=$here/ubsan.supp"
export LSAN_OPTIONS="suppressions=$here/lsan.supp:print_suppressions=0"
# detect_deadlocks=0: JUCE 8's MessageManager::Lock is destroyed while held (tsan.supp), and each
# one stays on ThreadSanitizer's list of the thread's held locks until the list overflows its 64
# places and the run stops on a CHECK. Data races are still reported.
export TSAN_OPTIONS="halt_on_error=1:abort_on_error=1:detect_deadlocks=0:suppressions=$here/tsan.supp"

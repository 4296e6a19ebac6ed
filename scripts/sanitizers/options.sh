# Sourced by scripts/sanitize.sh and scripts/fuzz.sh: every sanitizer report stops the process that
# made it, and only the suppressions kept here (other projects' code) are let through.
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
# intercept_tls_get_addr=0: clang 14's leak checker reads the thread-local blocks of plug-ins
# already unloaded (our fixtures, hosted and let go) and crashes itself at exit.
export ASAN_OPTIONS="halt_on_error=1:abort_on_error=1:detect_leaks=1:intercept_tls_get_addr=0"
export UBSAN_OPTIONS="halt_on_error=1:abort_on_error=1:print_stacktrace=1:suppressions=$here/ubsan.supp"
export LSAN_OPTIONS="suppressions=$here/lsan.supp:print_suppressions=0"
# The deadlock detector reports locks taken in opposite orders. JUCE 8's MessageManager::Lock is
# destroyed while held (tsan.supp), and each one stays on the detector's list of the thread's held
# locks: a test that makes more than about 60 plug-in instances on one thread overflows its 64
# places and stops on a CHECK. scripts/sanitize.sh runs those few without the detector.
export TSAN_OPTIONS="halt_on_error=1:abort_on_error=1:detect_deadlocks=1:suppressions=$here/tsan.supp"

#!/usr/bin/env bash
# The sanitizer stages that CI runs after scripts/test.sh, each in a build folder of its own:
#   1. everything (JUCE, the plug-in, the fixtures, the tests) with AddressSanitizer and
#      UndefinedBehaviorSanitizer, built by clang in build-asan, and the whole test suite on it;
#   2. the fuzz targets of that same build, each for a bounded time (scripts/fuzz.sh);
#   3. everything with ThreadSanitizer in build-tsan, and the processor and roll tests on it, with
#      the deadlock detector wherever it can run.
# The first report of any sanitizer fails the test or the fuzz run that made it.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
asan_build=${VANTREL_ASAN_BUILD_DIR:-$root/build-asan}
tsan_build=${VANTREL_TSAN_BUILD_DIR:-$root/build-tsan}

"$root/scripts/install-deps.sh"
source "$root/scripts/sanitizers/options.sh"

stage_start=$SECONDS
stage() {
    echo "sanitize: $1 took $(( SECONDS - stage_start )) s"
    stage_start=$SECONDS
}

VANTREL_BUILD_DIR=$asan_build "$root/scripts/build.sh" \
    -DCMAKE_C_COMPILER=clang-14 -DCMAKE_CXX_COMPILER=clang++-14 \
    -DVANTREL_ASAN=ON -DVANTREL_FUZZ=ON -DVANTREL_BUILD_TESTS=ON -DVANTREL_BUILD_BENCH=OFF
stage "AddressSanitizer build"

# Left out: the check of the bundle's library list, which the sanitizer's own runtime joins here.
(cd "$asan_build" && "$root/scripts/with-xvfb.sh" ctest --output-on-failure -j "$(nproc)" -E '^script\.bundle_libraries$')
stage "AddressSanitizer tests"

"$root/scripts/fuzz.sh" "$asan_build"
stage "fuzzing"

VANTREL_BUILD_DIR=$tsan_build "$root/scripts/build.sh" \
    -DVANTREL_TSAN=ON -DVANTREL_BUILD_TESTS=ON -DVANTREL_BUILD_BENCH=OFF
stage "ThreadSanitizer build"

# The tests that make too many plug-in instances on one thread for the deadlock detector
# (scripts/sanitizers/options.sh) run without it; data races are reported in them all the same.
many_instances='^(AudioCallbackConcurrency\.(SavingAndPollingNeverPassTheDryInput|AnInstallsTrimIsMeasuredOnTheNewEffectAlone)|ControlRandomiser\.RejectsSilentOrExplodingSettings|PresetChoice\.(FilesJoinProgramsOnlyByClassId|ChoosesAProgramThatChangesTheState|AVendorPresetComesBeforeProgramsAndPresetFiles))$'
(cd "$tsan_build" && "$root/scripts/with-xvfb.sh" ctest --output-on-failure -j "$(nproc)" -L "processor|roll" -E "$many_instances")
(cd "$tsan_build" && TSAN_OPTIONS="${TSAN_OPTIONS/detect_deadlocks=1/detect_deadlocks=0}" \
    "$root/scripts/with-xvfb.sh" ctest --output-on-failure -j "$(nproc)" -L "processor|roll" -R "$many_instances")
stage "ThreadSanitizer tests"

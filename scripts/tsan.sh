#!/usr/bin/env bash
# Builds the threaded suites with ThreadSanitizer into build-tsan and runs them: the crate API's
# reader handover (tst_vkmapi_pipe), the stream worker (tst_streamworker, and tst_vkm58stream
# against vkmd) and the log across threads (tst_log, tst_logmodel). The vkmd they start is built
# the same way. A report fails the test that caused it, except those scripts/tsan.supp
# suppresses: races inside Qt's own libraries, which are not built with ThreadSanitizer, so that
# the synchronisation inside them is invisible to it. ThreadSanitizer slows everything several
# times, so of tst_vkm58stream only the cases whose checks do not depend on real-time pacing run
# (the others count underflows or frames against the clock). CI does not run this (a separate
# build of the library); run it after changing threaded code. Extra arguments go to ctest.
set -euo pipefail
cd "$(dirname "$0")/.."
dir=build-tsan
suites=(tst_vkmapi_pipe tst_streamworker tst_log tst_logmodel)
stream_cases=(signalThatEnds stalledModuleLosesNothing closeWhileStreaming serverKilledMidStream
    longStallRiddenOut)
cmake -S . -B "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DPULSAR_TSAN=ON -DPULSAR_WERROR=ON \
    -DPULSAR_BUILD_BENCH=OFF >/dev/null
cmake --build "$dir" -j2 --target vkmd vkmd-ctl "${suites[@]}" tst_vkm58stream
export TSAN_OPTIONS="suppressions=$PWD/scripts/tsan.supp halt_on_error=1 second_deadlock_stack=1"
regex="^($(IFS='|'; echo "${suites[*]}"))\$"
ctest --test-dir "$dir" --output-on-failure -R "$regex" "$@"
QT_QPA_PLATFORM=offscreen "$dir/tests/vkm58/tst_vkm58stream" "${stream_cases[@]}"

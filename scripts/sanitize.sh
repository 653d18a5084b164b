#!/usr/bin/env bash
# Builds the platform libraries, vkmd and their tests with AddressSanitizer and
# UndefinedBehaviorSanitizer into build-asan and runs those tests with leak checking. Only what a
# network peer reaches is built this way, so that it costs CI a few minutes, not a second full
# build. Extra arguments go to ctest.
set -euo pipefail
cd "$(dirname "$0")/.."
dir=build-asan
read -ra generator < <(scripts/generator.sh "$dir") || true
# -O1 with line tables only, as the sanitizers' own documentation suggests: reports keep their file
# and line, and the instrumented code builds in about half the time of -O2 -g.
cmake -S . -B "$dir" "${generator[@]}" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_C_FLAGS_RELWITHDEBINFO="-O1 -g1 -DNDEBUG" -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O1 -g1 -DNDEBUG" \
    -DPULSAR_ASAN=ON -DPULSAR_WERROR=ON -DPULSAR_BUILD_BENCH=OFF -DPULSAR_PCH=ON > /dev/null
cmake --build "$dir" -j2 --target vkmd vkmd-ctl
# Every target of tests/platform (the tests, their fixture, and the libraries they link), with
# whichever generator the tree was made with (CMAKE_GENERATOR).
if [ -f "$dir/build.ninja" ]; then
    ninja -C "$dir" -j2 tests/platform/all
else
    make -C "$dir/tests/platform" -j2 --no-print-directory
fi
# Leaks and undefined behaviour fail the test that caused them; the vkmd a test starts is built
# the same way, so its leaks fail its exit code.
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=0:strict_string_checks=1
export UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1
ctest --test-dir "$dir" --output-on-failure -j2 -L platform "$@"

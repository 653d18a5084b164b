#!/usr/bin/env bash
# Installs what is missing, builds with warnings as errors and runs every test.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh
# Precompiled Qt headers and no debugging information: the build takes about half the time.
scripts/build.sh build-test -DPULSAR_WERROR=ON -DPULSAR_PCH=ON -DPULSAR_DEBUG_INFO=OFF
cd build-test
# Suites paced by vkmd's real time (label "realtime") take turns through a resource lock.
ctest --output-on-failure -j2
cd ..
# The platform libraries, vkmd and their tests once more under the address and undefined-behaviour
# sanitizers with leak checking (a few minutes).
scripts/sanitize.sh

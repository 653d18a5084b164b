#!/usr/bin/env bash
# Installs what is missing, builds with warnings as errors and runs every test.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh
# Precompiled Qt headers and no debugging information: the build takes about half the time.
scripts/build.sh build-test -DPULSAR_WERROR=ON -DPULSAR_PCH=ON -DPULSAR_DEBUG_INFO=OFF
cd build-test
# Four at a time on two cores: most suites wait on vkmd's real time rather than compute (the
# whole run keeps about one core busy). Suites paced by that time (label "realtime") still take
# turns through a resource lock.
ctest --output-on-failure -j4
cd ..
# The platform libraries, vkmd and their tests once more under the address and undefined-behaviour
# sanitizers with leak checking (a few minutes).
scripts/sanitize.sh

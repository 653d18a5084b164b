#!/usr/bin/env bash
# Installs what is missing, builds with warnings as errors and runs every test.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh
scripts/build.sh build-test -DPULSAR_WERROR=ON
cd build-test
# Long soaks carry the label "soak" and run only by hand.
ctest --output-on-failure -j2 -LE soak
cd ..
# The platform libraries, vkmd and their tests once more under the address and undefined-behaviour
# sanitizers with leak checking (a few minutes).
scripts/sanitize.sh

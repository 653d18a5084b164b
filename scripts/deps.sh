#!/usr/bin/env bash
# Installs the Debian packages the build needs, only when some are missing (run as root).
set -euo pipefail
packages=(build-essential cmake ninja-build lld ccache pkg-config qtbase5-dev qtbase5-dev-tools
          libqt5svg5-dev libqt5charts5-dev libbenchmark-dev sox qttools5-dev qttools5-dev-tools
          qttranslations5-l10n
          # The packages' test: cpack's file inspection, lintian and the desktop and AppStream
          # validators, ip for the loopback of its network namespace.
          file lintian desktop-file-utils appstream iproute2
          # The window's test on a laptop-sized screen and the start-up benchmark: an X server.
          xvfb)
missing=()
for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
    echo "Installing: ${missing[*]}"
    export DEBIAN_FRONTEND=noninteractive
    apt-get update -qq
    apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

#!/usr/bin/env bash
# Makes the Debian packages of a build tree (cpack), checks what they hold, runs lintian on them,
# unpacks them into a scratch root and starts the simulated crate server and the program from
# there: the program must find the server on its standard address and show its texts in Russian.
# The servers and the program run in a network namespace of their own when one can be had, so
# that nothing else on 127.0.0.1:11111 is in the way.
# Usage: check-packages.sh BUILD_DIR WORK_DIR       (exit code 77: skipped)
set -euo pipefail

fail() {
    echo "FAIL: $*" >&2
    exit 1
}

# Waits up to $1 seconds for the command after it to succeed.
wait_for() {
    local seconds=$1
    shift
    for _ in $(seq $((seconds * 10))); do
        "$@" && return 0
        sleep 0.1
    done
    return 1
}

# --- Inside the namespace: the server and the program from the scratch root. ---
if [ "${1:-}" = "--run" ]; then
    root=$2
    work=$3
    if [ "${4:-}" = "own-net" ]; then
        ip link set lo up
    fi
    # As the service starts it (vkmd-sim.service), with its configuration and listening address.
    VKMD_SIM_LISTEN=
    # shellcheck disable=SC1091
    . "$root/etc/default/vkmd-sim"
    [ "$VKMD_SIM_LISTEN" = "127.0.0.1:11111" ] || fail "the service listens on '$VKMD_SIM_LISTEN'"
    ctl() { "$root/usr/bin/vkmd-sim-ctl" "$@"; }
    "$root/usr/bin/vkmd-sim" --config "$root/etc/vkmd-sim/crates.ini" \
        --listen "$VKMD_SIM_LISTEN" 2>"$work/vkmd-sim.log" &
    sim=$!
    program=
    stop_all() {
        [ -n "$program" ] && kill "$program" 2>/dev/null
        kill "$sim" 2>/dev/null || true
    }
    trap stop_all EXIT
    wait_for 10 ctl status >/dev/null 2>&1 || { cat "$work/vkmd-sim.log"; fail "vkmd-sim does not serve"; }

    start_program() {
        HOME=$work/home XDG_CONFIG_HOME=$work/home/.config XDG_RUNTIME_DIR=$work/runtime \
            QT_QPA_PLATFORM=offscreen "$root/usr/bin/vkm58pulsar" 2>"$work/$1" &
        program=$!
    }
    stop_program() {
        kill "$program"
        wait "$program" 2>/dev/null || true
        program=
    }
    mkdir -p "$work/home" "$work/runtime"
    chmod 700 "$work/runtime"

    # The program finds the crate server and opens the module the crate holds in slot 1.
    start_program program-1.log
    held() {
        ctl status --format=kv >"$work/status.txt" \
            && grep -q '^crate\.N16S0001\.slot\.1\.holder=127\.0\.0\.1:' "$work/status.txt"
    }
    wait_for 30 held || {
        cat "$work/program-1.log" "$work/status.txt"
        fail "the program opened no module"
    }
    stop_program

    # A server that refuses opens: the program says so in Russian, with the module's name.
    ctl refuse on >/dev/null
    start_program program-2.log
    refused() { grep -q "Ошибки: VKM58-1-8: Ошибка открытия устройства" "$work/program-2.log"; }
    wait_for 30 refused || { cat "$work/program-2.log"; fail "no Russian open error from the program"; }
    stop_program
    echo "program: $(grep -m1 'Ошибка открытия' "$work/program-2.log")"
    ctl refuse off >/dev/null

    # The player plays a set on the server's standard address without a graphical session,
    # and names what it cannot use in Russian.
    printf '[Signal]\ndacMode=1\n[Signal/Channels]\nsize=1\n1\\En=true\n1\\Type=2\n1\\Amp=1\n' \
        >"$work/set.ini"
    env -u DISPLAY -u WAYLAND_DISPLAY "$root/usr/bin/vkm58play" --slot 1 --preset "$work/set.ini" \
        --seconds 1 --json >"$work/play.out" 2>"$work/play.err" ||
        { cat "$work/play.err"; fail "vkm58play did not play the set"; }
    grep -q '"summary":true' "$work/play.out" || fail "vkm58play printed no summary"
    code=0
    "$root/usr/bin/vkm58play" --slot 1 --preset "$work/none.ini" 2>"$work/play.err" || code=$?
    [ "$code" = 2 ] && grep -q 'не открыт' "$work/play.err" ||
        { cat "$work/play.err"; fail "vkm58play did not refuse a missing set (exit $code)"; }
    echo "player: $(cat "$work/play.err")"

    trap - EXIT
    kill "$sim"
    wait "$sim" || { cat "$work/vkmd-sim.log"; fail "vkmd-sim did not stop cleanly"; }
    exit 0
fi

build=$(cd "$1" && pwd)
work=$2
rm -rf "$work"
mkdir -p "$work"
work=$(cd "$work" && pwd)

echo "== cpack -G DEB"
(cd "$build" && cpack -G DEB -B "$work/out" >"$work/cpack.log" 2>&1) || {
    cat "$work/cpack.log"
    fail "cpack"
}
one() {
    local files=("$work"/out/$1)
    [ -f "${files[0]}" ] || fail "no package $1"
    echo "${files[0]}"
}
program_deb=$(one 'vkm58pulsar_*.deb')
sim_deb=$(one 'vkmd-sim_*.deb')
program_dbg=$(one 'vkm58pulsar-dbgsym_*.ddeb')
sim_dbg=$(one 'vkmd-sim-dbgsym_*.ddeb')

echo "== contents"
root=$work/root
mkdir -p "$root"
for deb in "$program_deb" "$sim_deb" "$program_dbg" "$sim_dbg"; do
    dpkg-deb -x "$deb" "$root"
done
need() {
    for f in "$@"; do
        [ -e "$root/$f" ] || fail "$f is missing"
    done
}
need usr/libexec/vkm58pulsar/vkm58pulsar usr/libexec/vkm58pulsar/vkm58play \
    usr/share/man/man1/vkm58play.1.gz usr/share/doc/vkm58pulsar/test-stand.md \
    usr/libexec/vkm58pulsar/translations/kvaro_ru.qm \
    usr/libexec/vkm58pulsar/translations/qttranslationswitch_ru.qm \
    usr/share/applications/vkm58pulsar.desktop \
    usr/share/metainfo/ru.velmar.VKM58Pulsar.metainfo.xml \
    usr/share/man/man1/vkm58pulsar.1.gz \
    usr/share/doc/vkm58pulsar/copyright \
    usr/bin/vkmd-sim usr/bin/vkmd-sim-ctl \
    usr/share/man/man1/vkmd-sim.1.gz usr/share/man/man1/vkmd-sim-ctl.1.gz \
    usr/share/doc/vkmd-sim/vkmd.md \
    etc/vkmd-sim/crates.ini etc/default/vkmd-sim
for program in vkm58pulsar vkm58play; do
    [ "$(readlink "$root/usr/bin/$program")" = "../libexec/vkm58pulsar/$program" ] ||
        fail "usr/bin/$program is not the link to the program"
done
# The player needs no graphical session.
if readelf -d "$root/usr/libexec/vkm58pulsar/vkm58play" | grep -q 'libQt5Widgets'; then
    fail "vkm58play links Qt Widgets"
fi
# Nothing that could take the place of a vendor's crate server.
for f in usr/bin/vkmd usr/bin/vkmd-ctl; do
    [ ! -e "$root/$f" ] || fail "the package installs $f"
done
# Qt's own catalogues come from qttranslations5-l10n.
if ls "$root"/usr/libexec/vkm58pulsar/translations | grep -v '^kvaro_\|^qttranslationswitch_'; then
    fail "Qt's catalogues are copied into the package"
fi
depends=$(dpkg-deb -f "$program_deb" Depends)
[[ $depends == *qttranslations5-l10n* ]] || fail "the program does not depend on qttranslations5-l10n"
[[ $depends == *libqt5widgets5* ]] || fail "the program does not depend on Debian's Qt"
for size in 16 22 24 32 48 64 128 256; do
    icon=usr/share/icons/hicolor/${size}x${size}/apps/vkm58pulsar.png
    need "$icon"
    [[ $(file "$root/$icon") == *"PNG image data, $size x $size,"* ]] || fail "$icon is not $size px"
done
unit=
for dir in lib/systemd/system usr/lib/systemd/system; do
    [ -f "$root/$dir/vkmd-sim.service" ] && unit=$root/$dir/vkmd-sim.service
done
[ -n "$unit" ] || fail "no systemd unit vkmd-sim.service"
grep -qx 'DynamicUser=yes' "$unit" || fail "the service does not run as a user of its own"
grep -qx 'Environment=VKMD_SIM_LISTEN=127.0.0.1:11111' "$unit" || fail "the service is not on loopback"
grep -q '^ExecStart=/usr/bin/vkmd-sim --config /etc/vkmd-sim/crates.ini ' "$unit" ||
    fail "the service does not start /usr/bin/vkmd-sim with /etc/vkmd-sim/crates.ini"
conffiles=$(dpkg-deb --ctrl-tarfile "$sim_deb" | tar -xO ./conffiles | sort | tr '\n' ' ')
[ "$conffiles" = "/etc/default/vkmd-sim /etc/vkmd-sim/crates.ini " ] ||
    fail "the configuration files are not conffiles: $conffiles"

# Stripped binaries, their debug symbols in the -dbgsym packages under their build id.
for bin in usr/libexec/vkm58pulsar/vkm58pulsar usr/libexec/vkm58pulsar/vkm58play usr/bin/vkmd-sim \
    usr/bin/vkmd-sim-ctl; do
    [[ $(file "$root/$bin") == *", stripped"* ]] || fail "$bin is not stripped"
    id=$(readelf -n "$root/$bin" | sed -n 's/.*Build ID: \([0-9a-f]*\)/\1/p')
    [ -n "$id" ] || fail "$bin has no build id"
    need "usr/lib/debug/.build-id/${id:0:2}/${id:2}.debug"
done

echo "== validators"
desktop-file-validate "$root/usr/share/applications/vkm58pulsar.desktop"
appstreamcli validate --no-net "$root/usr/share/metainfo/ru.velmar.VKM58Pulsar.metainfo.xml"
if command -v systemd-analyze >/dev/null; then
    # The unit as installed, its paths pointing into the scratch root (verify checks that the
    # program exists and, through MANPATH, that its manual page does).
    mkdir -p "$work/unit"
    sed -e "s#/usr/bin/#$root/usr/bin/#g" -e "s#/etc/#$root/etc/#g" "$unit" \
        >"$work/unit/vkmd-sim.service"
    out=$(MANPATH=$root/usr/share/man systemd-analyze verify "$work/unit/vkmd-sim.service" 2>&1) ||
        fail "systemd-analyze verify: $out"
    if echo "$out" | grep vkmd-sim; then
        fail "systemd-analyze verify has remarks on the unit"
    fi
    echo "systemd-analyze verify: the unit is accepted"
else
    echo "systemd-analyze not found: the unit is not verified"
fi

echo "== lintian"
lintian --fail-on error --info "$program_deb" "$sim_deb" || fail "lintian reports errors"

echo "== running from the scratch root"
self=$(cd "$(dirname "$0")" && pwd)/$(basename "$0")
if unshare -n true 2>/dev/null; then
    unshare -n bash "$self" --run "$root" "$work" own-net
elif unshare -rn true 2>/dev/null; then
    unshare -rn bash "$self" --run "$root" "$work" own-net
elif ! (exec 3<>/dev/tcp/127.0.0.1/11111) 2>/dev/null; then
    bash "$self" --run "$root" "$work" host-net
else
    echo "SKIP: no network namespace, and something already listens on 127.0.0.1:11111"
    exit 77
fi
echo "packages checked"

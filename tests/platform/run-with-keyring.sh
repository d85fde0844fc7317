#!/usr/bin/env bash
# Runs a command against a Secret Service of its own: a private D-Bus session with a fresh
# gnome-keyring whose home, data and runtime folders are thrown away afterwards, so the
# user's keyrings are never read or changed. Works headless and inside a private network
# namespace (the bus is a unix socket).
#   usage: run-with-keyring.sh COMMAND [ARG...]
set -euo pipefail
[[ $# -gt 0 ]] || { echo "usage: $0 COMMAND [ARG...]" >&2; exit 2; }
for tool in dbus-run-session gnome-keyring-daemon; do
    command -v "$tool" >/dev/null || { echo "run-with-keyring: $tool is missing (scripts/setup)" >&2; exit 1; }
done

scratch=$(mktemp -d /tmp/vortiq-keyring-XXXXXX)
trap 'rm -rf "$scratch"' EXIT
export HOME=$scratch/home XDG_DATA_HOME=$scratch/data XDG_CONFIG_HOME=$scratch/config \
       XDG_CACHE_HOME=$scratch/cache XDG_RUNTIME_DIR=$scratch/run
mkdir -p "$HOME" "$XDG_DATA_HOME/keyrings" "$XDG_CONFIG_HOME" "$XDG_CACHE_HOME" "$XDG_RUNTIME_DIR"
chmod 700 "$XDG_RUNTIME_DIR"
unset DISPLAY WAYLAND_DISPLAY DBUS_SESSION_BUS_ADDRESS GNOME_KEYRING_CONTROL
export VORTIQ_TEST_KEYRING=1

# The login keyring is created unlocked with an empty password: one empty line on standard
# input (no line at all creates no keyring). The daemon leaves with the session bus when
# dbus-run-session ends. The daemon may return before it owns its bus name; waiting for
# that keeps the bus from starting a second, locked daemon for the first request.
status=0
dbus-run-session -- bash -c '
    echo | gnome-keyring-daemon --daemonize --unlock --components=secrets >/dev/null
    for _ in $(seq 50); do
        dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus \
            org.freedesktop.DBus.NameHasOwner string:org.freedesktop.secrets 2>/dev/null |
            grep -q "boolean true" && break
        sleep 0.1
    done
    exec "$@"' run-with-keyring "$@" || status=$?
exit "$status"

#!/bin/sh
# Runs inside dbus-run-session: a fresh HOME, an unlocked keyring, then the tests.
set -e
HOME=$(mktemp -d)
export HOME
export XDG_DATA_HOME="$HOME/.local/share"
export XDG_RUNTIME_DIR="$HOME/run"
mkdir -p "$XDG_RUNTIME_DIR" && chmod 700 "$XDG_RUNTIME_DIR"
eval "$(printf 'pw' | gnome-keyring-daemon --unlock --components=secrets)"
export GNOME_KEYRING_CONTROL
"$@"
status=$?
rm -rf "$HOME"
exit $status

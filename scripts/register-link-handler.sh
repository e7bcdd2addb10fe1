#!/usr/bin/env bash
# Registers the program in build/ for the current user as the handler of "vellora://" and
# "rararodazu://" links (a desktop entry and the icon under ~/.local/share). Run after a build.
set -euo pipefail
cd "$(dirname "$0")/.."
build_dir="${VELLORA_BUILD_DIR:-build}"
data="${XDG_DATA_HOME:-$HOME/.local/share}"
mkdir -p "$data/applications"
install -m 0644 "$build_dir/runner/vellora-build.desktop" "$data/applications/vellora.desktop"
for size in 32 48 64 128 256 512; do
    mkdir -p "$data/icons/hicolor/${size}x${size}/apps"
    install -m 0644 "$build_dir/runner/icons/vellora-$size.png" "$data/icons/hicolor/${size}x${size}/apps/vellora.png"
done
if command -v update-desktop-database >/dev/null; then
    update-desktop-database "$data/applications" || true
fi
if command -v xdg-mime >/dev/null; then
    xdg-mime default vellora.desktop x-scheme-handler/vellora
    xdg-mime default vellora.desktop x-scheme-handler/rararodazu
else
    echo "xdg-mime is missing (package xdg-utils): the entry is in place, but no default handler was set" >&2
fi
echo "Registered. Try: xdg-open 'vellora://list/todo_cat_work'"

#!/usr/bin/env bash
# Installs the Codex CLI that the Worker tests run against (npm package "@openai/codex" at the
# version in scripts/test-codex-version) into a cache folder outside the source tree, once:
# ${XDG_CACHE_HOME:-~/.cache}/vellora/codex-<version>. Prints the path of its `codex` command.
# The install goes to a staging folder that is renamed into place only when complete, so an
# interrupted run never leaves a half install that later runs would trust.
set -euo pipefail
cd "$(dirname "$0")/.."

version="$(tr -d '[:space:]' < scripts/test-codex-version)"
cache_root="${XDG_CACHE_HOME:-$HOME/.cache}/vellora"
target="$cache_root/codex-$version"
codex="$target/node_modules/.bin/codex"

if [ -x "$codex" ] && "$codex" --version >/dev/null 2>&1; then
    echo "$codex"
    exit 0
fi

if ! command -v npm >/dev/null 2>&1; then
    # Debian's npm brings its own Node.js; a machine with Node.js from elsewhere has npm already.
    sudo_cmd=()
    if [ "$(id -u)" -ne 0 ]; then
        sudo_cmd=(sudo)
    fi
    echo "Installing npm" >&2
    "${sudo_cmd[@]}" apt-get update -qq
    DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends npm >&2
fi

mkdir -p "$cache_root"
exec 9>"$cache_root/codex-$version.lock"
flock 9
# Another run may have finished the install while this one waited for the lock.
if [ -x "$codex" ] && "$codex" --version >/dev/null 2>&1; then
    echo "$codex"
    exit 0
fi

staging="$(mktemp -d "$cache_root/codex-$version.staging.XXXXXX")"
# mktemp makes the folder for its owner alone; the Worker tests run the CLI as another user
# (scripts/loopback-only.sh).
chmod 755 "$staging"
trap 'rm -rf "$staging"' EXIT
echo "Installing @openai/codex@$version into $target" >&2
npm install --prefix "$staging" --no-audit --no-fund --no-save --loglevel=error "@openai/codex@$version" >&2
"$staging/node_modules/.bin/codex" --version >/dev/null
rm -rf "$target"
mv "$staging" "$target"
trap - EXIT
echo "$codex"

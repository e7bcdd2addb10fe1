#!/usr/bin/env bash
# Runs a command where nothing can reach beyond loopback, and fails it when anything tried:
# a network namespace of its own with only `lo` up (a connection to another address fails at
# once), and a mount namespace whose /etc/resolv.conf points at scripts/loopback_dns_tripwire.py
# on loopback, which answers every name "no such name" and records it. Every name looked up
# there is an outside call: the run then fails with the list, whatever the command's own status.
# The Worker tests also fail the test that made the call (the tripwire finds its sandbox).
# The command runs as an unprivileged user, as a user's Worker does, so that permission bits bind
# it (root reads and writes any folder): the caller when sudo was needed, else the user
# "vellora-tests", created when missing. It gets a HOME of its own, the Codex CLI of the Worker
# tests (VELLORA_TEST_CODEX_BIN, else the caller's cache), the checkout and the current folder;
# what ctest writes under ./Testing is copied back when the current folder is closed to it.
# Needs root (or sudo) for the namespaces. Usage: loopback-only.sh <command> [arguments...]
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
checkout="$(cd "$here/.." && pwd)"

if [ "${VELLORA_LOOPBACK_ONLY_INSIDE:-}" != 1 ]; then
    sudo_cmd=()
    caller=root
    if [ "$(id -u)" -ne 0 ]; then
        sudo_cmd=(sudo --preserve-env)
        caller="$(id -un)"
    fi
    codex_version="$(tr -d '[:space:]' < "$checkout/scripts/test-codex-version")"
    codex_bin="${VELLORA_TEST_CODEX_BIN:-${XDG_CACHE_HOME:-$HOME/.cache}/vellora/codex-$codex_version/node_modules/.bin}"
    # A private mount namespace: the bind mounts below stay inside it.
    exec "${sudo_cmd[@]}" env VELLORA_LOOPBACK_ONLY_INSIDE=1 VELLORA_LOOPBACK_ONLY_USER="$caller" \
        VELLORA_LOOPBACK_ONLY_CODEX_BIN="$codex_bin" \
        unshare --net --mount --propagation private --fork -- "$0" "$@"
fi
unset VELLORA_LOOPBACK_ONLY_INSIDE
runner="${VELLORA_LOOPBACK_ONLY_USER:-root}"
codex_bin="${VELLORA_LOOPBACK_ONLY_CODEX_BIN:-}"
unset VELLORA_LOOPBACK_ONLY_USER VELLORA_LOOPBACK_ONLY_CODEX_BIN
if [ "$runner" = root ]; then
    runner=vellora-tests
    # Two runs at once may both find it missing: the second add fails, and the user is there.
    id -u "$runner" >/dev/null 2>&1 ||
        useradd --system --user-group --no-create-home --home-dir /nonexistent --shell /usr/sbin/nologin \
            "$runner" 2>/dev/null || id -u "$runner" >/dev/null
fi
runner_uid="$(id -u "$runner")"
runner_gid="$(id -g "$runner")"
as_runner() {
    setpriv --reuid="$runner_uid" --regid="$runner_gid" --init-groups -- "$@"
}

ip link set lo up
dir=$(mktemp -d /tmp/vellora-loopback.XXXXXX)
chmod 755 "$dir"
tripwire_pid=""
mounts=()
cleanup() {
    [ -z "$tripwire_pid" ] || kill "$tripwire_pid" 2>/dev/null || true
    # The folders mounted under $dir (the checkout, the Codex CLI) must never be walked into by
    # the removal: they go first, and anything that stays mounted keeps $dir where it is.
    local i kept=0
    for ((i = ${#mounts[@]} - 1; i >= 0; i--)); do
        mountpoint -q "${mounts[i]}" || continue
        umount --recursive "${mounts[i]}" 2>/dev/null || umount --recursive --lazy "${mounts[i]}" 2>/dev/null ||
            kept=1
    done
    if [ "$kept" = 0 ]; then
        rm -rf "$dir"
    else
        echo "loopback-only: $dir kept, a folder mounted in it would not come off" >&2
    fi
}
trap cleanup EXIT
# Recursive: a view (below) carries the folders bound inside it.
bind() {
    mount --rbind "$1" "$2"
    mounts+=("$2")
}

printf 'nameserver 127.0.0.1\noptions timeout:1 attempts:1\n' > "$dir/resolv.conf"
: > "$dir/lookups"
mount --bind "$dir/resolv.conf" /etc/resolv.conf

/usr/bin/python3 "$here/loopback_dns_tripwire.py" --log "$dir/lookups" > "$dir/ready" &
tripwire_pid=$!
for _ in $(seq 100); do
    grep -q READY "$dir/ready" 2>/dev/null && break
    kill -0 "$tripwire_pid" 2>/dev/null || { echo "loopback-only: the name-server tripwire did not start" >&2; exit 1; }
    sleep 0.1
done
grep -q READY "$dir/ready" || { echo "loopback-only: the name-server tripwire did not start" >&2; exit 1; }

umask 022
home="$dir/home"
mkdir "$home"
chown "$runner_uid:$runner_gid" "$home"

# The Codex CLI where the runner reaches it (the caller's cache may sit in a closed home).
if [ -n "$codex_bin" ] && [ -d "$codex_bin" ]; then
    codex_install="$(cd "$codex_bin/../.." && pwd)"
    mkdir "$dir/codex"
    bind "$codex_install" "$dir/codex"
    mount -o remount,bind,ro "$dir/codex"
    codex_bin="$dir/codex/node_modules/.bin"
    # An install made before installs were opened to others is its owner's alone at the top.
    as_runner test -x "$codex_bin" || chmod a+rx "$codex_install"
fi

# A folder above the checkout or the current folder that is closed to the runner (a checkout
# under /root) is replaced, in this namespace only, by one that holds nothing but them.
needed=("$checkout")
case "$PWD/" in "$checkout"/*) ;; *) needed+=("$PWD") ;; esac
views=0
for path in "${needed[@]}"; do
    as_runner test -x "$path" && continue
    closed=""
    prefix=""
    IFS=/ read -ra parts <<<"${path#/}"
    for part in "${parts[@]}"; do
        prefix="$prefix/$part"
        if ! as_runner test -x "$prefix"; then
            closed="$prefix"
            break
        fi
    done
    [ -n "$closed" ] || continue
    views=$((views + 1))
    view="$dir/view-$views"
    inner="$view${path#"$closed"}"
    mkdir -p "$inner"
    bind "$path" "$inner"
    bind "$view" "$closed"
    as_runner test -x "$path" || { echo "loopback-only: $path stays closed to $runner" >&2; exit 1; }
done

# ctest keeps its logs in ./Testing: where the runner may not write the current folder, it writes
# a copy of its own, copied back afterwards.
testing=""
if [ -f CTestTestfile.cmake ] && ! as_runner test -w "$PWD"; then
    testing="$PWD/Testing"
    mkdir -p "$testing" "$dir/testing"
    cp -R "$testing/." "$dir/testing/"
    chown -R "$runner_uid:$runner_gid" "$dir/testing"
    bind "$dir/testing" "$testing"
fi

status=0
as_runner env HOME="$home" USER="$runner" LOGNAME="$runner" ${codex_bin:+VELLORA_TEST_CODEX_BIN="$codex_bin"} \
    "$@" || status=$?

if [ -n "$testing" ]; then
    umount "$testing"
    cp -R "$dir/testing/." "$testing/"
fi

if [ -s "$dir/lookups" ]; then
    echo "loopback-only: names were looked up, so something tried to reach beyond loopback:" >&2
    sort "$dir/lookups" | uniq -c | sort -rn >&2
    [ "$status" -ne 0 ] || status=1
fi
exit "$status"

#!/usr/bin/env bash
# Runs a command where nothing can reach beyond loopback, and fails it when anything tried:
# a network namespace of its own with only `lo` up (a connection to another address fails at
# once), and a mount namespace whose /etc/resolv.conf points at scripts/loopback_dns_tripwire.py
# on loopback, which answers every name "no such name" and records it. Every name looked up
# there is an outside call: the run then fails with the list, whatever the command's own status.
# The Worker tests also fail the test that made the call (the tripwire finds its sandbox).
# Needs root (or sudo) for the namespaces. Usage: loopback-only.sh <command> [arguments...]
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"

if [ "${VELLORA_LOOPBACK_ONLY_INSIDE:-}" != 1 ]; then
    sudo_cmd=()
    if [ "$(id -u)" -ne 0 ]; then
        sudo_cmd=(sudo --preserve-env)
    fi
    # A private mount namespace: the bind mount below stays inside it.
    exec "${sudo_cmd[@]}" env VELLORA_LOOPBACK_ONLY_INSIDE=1 \
        unshare --net --mount --propagation private --fork -- "$0" "$@"
fi
unset VELLORA_LOOPBACK_ONLY_INSIDE

ip link set lo up
dir=$(mktemp -d /tmp/vellora-loopback.XXXXXX)
chmod 755 "$dir"
tripwire_pid=""
cleanup() {
    [ -z "$tripwire_pid" ] || kill "$tripwire_pid" 2>/dev/null || true
    rm -rf "$dir"
}
trap cleanup EXIT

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

status=0
"$@" || status=$?

if [ -s "$dir/lookups" ]; then
    echo "loopback-only: names were looked up, so something tried to reach beyond loopback:" >&2
    sort "$dir/lookups" | uniq -c | sort -rn >&2
    [ "$status" -ne 0 ] || status=1
fi
exit "$status"

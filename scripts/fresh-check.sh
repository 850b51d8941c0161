#!/usr/bin/env bash
# `make fresh-check`: the two commands of the Quick start on a fresh Debian 12
# that has only git and make. A chroot is made with mmdebstrap under DIR/root
# (downloaded from Debian's archive), /proc, /dev and /dev/pts are mounted in
# it, this repository's committed state is cloned into it, and `make demo`
# and `make test` run there as root, installing what they need. Whatever the
# end, everything mounted is unmounted; the tree is removed after a success
# and kept after a failure for a look. Output goes to DIR/fresh-check.log too.
#   fresh-check.sh DIR [JOBS]
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
dir="$(realpath -m "${1:-build-fresh}")"
jobs="${2:-2}"
root="$dir/root"

if [ "$(id -u)" -ne 0 ]; then
    echo "fresh-check: needs root (mmdebstrap, chroot and mount)" >&2
    exit 1
fi

# Mount points at or below the tree, deepest first.
mounts_below() {
    awk -v top="$root" '$5 == top || index($5, top "/") == 1 { print $5 }' /proc/self/mountinfo |
        sort -r
}

unmount_all() {
    local point
    for point in $(mounts_below); do
        umount "$point" 2>/dev/null || umount -l "$point" || true
    done
}

# Removes the tree, but never while anything is mounted in it: a host
# directory bound there would be removed with it.
remove_tree() {
    if [ -n "$(mounts_below)" ]; then
        echo "fresh-check: still mounted under $root, not removed" >&2
        return 1
    fi
    rm -rf --one-file-system "$root"
}

finish() {
    local status=$?
    trap - EXIT INT TERM HUP
    unmount_all
    if [ "$status" -eq 0 ]; then
        remove_tree || true
        echo "fresh-check: make demo and make test passed on a fresh Debian 12"
    else
        echo "fresh-check: failed (exit $status); the tree is kept in $root" >&2
    fi
    exit "$status"
}
trap finish EXIT
trap 'exit 130' INT
trap 'exit 143' TERM
trap 'exit 129' HUP

mkdir -p "$dir"
unmount_all
remove_tree

echo "fresh-check: making a Debian 12 chroot in $root ..."
mmdebstrap --variant=apt --include=make,git bookworm "$root" </dev/null

mount -t proc proc "$root/proc"
mount --bind /dev "$root/dev"
mount --bind /dev/pts "$root/dev/pts"

git clone --quiet "$here" "$root/root/cullward"

# No terminal: the demo runs headless and does not wait for Enter, as under
# cron; the output is kept in the log as well.
chroot "$root" /usr/bin/env -i HOME=/root PATH=/usr/sbin:/usr/bin:/sbin:/bin \
    /bin/sh -c "cd /root/cullward && make demo JOBS=$jobs && make test JOBS=$jobs" \
    </dev/null 2>&1 | tee "$dir/fresh-check.log"

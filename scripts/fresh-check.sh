#!/usr/bin/env bash
# Tries the README's two commands as a new user meets them: on a bare Debian
# bookworm root (debootstrap's minbase variant) a clean checkout of HEAD runs
# ./scripts/test.sh, then ./scripts/run.sh --platform=headless, as root in a
# chroot. Nothing of this machine's packages reaches the root.
#
# Usage: sudo ./scripts/fresh-check.sh [work folder]   (default /var/tmp/quillstar-fresh)
#
# Needs root, network to a Debian mirror, and debootstrap, which this script
# installs with apt-get when it is missing (it is this script's own need, not
# the project's). The bare root is made once and kept as a tarball in the work
# folder; every run unpacks it afresh. The Debian mirror is the one this
# machine's own apt sources give for the suite; MIRROR chooses another.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
work=${1:-/var/tmp/quillstar-fresh}
suite=bookworm

# The first enabled "deb" source of this machine that serves the suite itself
# (not its -updates or -security companions): the mirror apt already uses.
# Both forms are read: one-line .list files and deb822 .sources stanzas.
apt_mirror() {
  local f all
  all=$(for f in /etc/apt/sources.list /etc/apt/sources.list.d/*.list; do
    [ -f "$f" ] || continue
    awk -v suite="$suite" '
      $1 == "deb" {
        i = 2
        if ($i ~ /^\[/) { while ($i !~ /\]$/) i++; i++ }
        if ($(i + 1) == suite) { print $i; exit }
      }' "$f"
  done
  for f in /etc/apt/sources.list.d/*.sources; do
    [ -f "$f" ] || continue
    awk -v suite="$suite" '
      function flush() {
        if (types ~ /(^| )deb( |$)/ && enabled != "no" && (" " suites " ") ~ (" " suite " ") && uris != "") {
          split(uris, u, " "); print u[1]; found = 1; exit
        }
        types = ""; suites = ""; uris = ""; enabled = ""
      }
      /^[ \t]*#/ { next }
      /^[ \t]*$/ { flush(); next }
      { key = tolower($1); sub(/:$/, "", key); $1 = ""; sub(/^ +/, "")
        if (key == "types") types = $0
        else if (key == "suites") suites = $0
        else if (key == "uris") uris = $0
        else if (key == "enabled") enabled = tolower($0) }
      END { if (!found) flush() }' "$f"
  done)
  printf '%s\n' "${all%%$'\n'*}"
}
mirror=${MIRROR:-$(apt_mirror)}
if [ -z "$mirror" ]; then
  echo "fresh-check: no apt source of this machine serves $suite; give one in MIRROR" >&2
  exit 1
fi

if [ "$(id -u)" -ne 0 ]; then
  echo "fresh-check: run as root (debootstrap and chroot need it)" >&2
  exit 1
fi
mkdir -p "$work"
work=$(cd "$work" && pwd)
base="$work/$suite-minbase.tar"
root="$work/root"

# The root's mounts are private to it (rslave), so taking them down never
# reaches the host's own /dev; the root is only removed once none is left.
unmount() {
  for m in proc dev; do
    if mountpoint -q "$root/$m"; then umount -R "$root/$m" || umount -R -l "$root/$m"; fi
  done
}
remove_root() {
  unmount
  if grep -q " $root/" /proc/self/mounts; then
    echo "fresh-check: $root still has mounts; not removing it" >&2
    exit 1
  fi
  rm -rf "$root"
}
trap unmount EXIT
trap 'exit 130' INT TERM

if ! command -v debootstrap >/dev/null; then
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -q
  apt-get install -y -q --no-install-recommends debootstrap
fi

if [ ! -f "$base" ]; then
  bare="$work/bare"
  rm -rf "$bare"
  debootstrap --variant=minbase "$suite" "$bare" "$mirror"
  tar -C "$bare" -cf "$base.part" .
  mv "$base.part" "$base"
  rm -rf "$bare"
fi

remove_root
mkdir -p "$root"
tar -C "$root" -xf "$base"
cp /etc/resolv.conf "$root/etc/resolv.conf"
mkdir -p "$root/src"
git -C "$top" archive --format=tar HEAD | tar -C "$root/src" -xf -

mount -t proc proc "$root/proc"
mount --rbind /dev "$root/dev"
mount --make-rslave "$root/dev"

started=$(date +%s)
chroot "$root" /usr/bin/env -i HOME=/root LANG=C.UTF-8 TERM="${TERM:-dumb}" \
  PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin \
  bash -c 'cd /src && ./scripts/test.sh && ./scripts/run.sh --platform=headless'
echo "fresh-check: both commands succeeded on a bare $suite root in $(( $(date +%s) - started )) s"

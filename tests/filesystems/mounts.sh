#!/usr/bin/env bash
# The file systems users sort from and to, mounted through FUSE for the
# filesystems test (root and /dev/fuse needed):
#   mounts.sh up DIR     small sparse images below DIR, each mounted below
#                        DIR/mnt, and DIR/mounts.env with one NAME=PATH line
#                        per file system mounted (exfat fat32 ntfs lowntfs
#                        sshfs); one that could not be mounted is said loudly
#                        and left out of the list
#   mounts.sh down DIR   unmounts them all and stops the sshd that up started
# Also unmounts what it mounted when up itself fails half-way.
set -uo pipefail

usage() { echo "usage: mounts.sh up|down DIR" >&2; exit 2; }
(($# == 2)) || usage
action=$1
mkdir -p "$2"
dir=$(cd "$2" && pwd)
list=$dir/mounts.env
names=(exfat fat32 ntfs lowntfs sshfs)

mounted_at() { mountpoint -q "$1" 2>/dev/null; }

down() {
  local name
  for name in "${names[@]}"; do
    local at=$dir/mnt/$name
    if mounted_at "$at"; then
      # A FUSE daemon may take a moment to let go after its last file closed.
      local try
      for try in 1 2 3 4 5; do
        fusermount3 -u "$at" 2>/dev/null || fusermount -u "$at" 2>/dev/null || umount "$at" 2>/dev/null
        mounted_at "$at" || break
        sleep 1
      done
      mounted_at "$at" && umount -l "$at" 2>/dev/null
      mounted_at "$at" && echo "mounts: could not unmount $at" >&2
    fi
  done
  if [[ -s $dir/loop ]]; then
    losetup -d "$(cat "$dir/loop")" 2>/dev/null
    rm -f "$dir/loop"
  fi
  if [[ -s $dir/ssh/sshd.pid ]]; then
    kill "$(cat "$dir/ssh/sshd.pid")" 2>/dev/null
    rm -f "$dir/ssh/sshd.pid"
  fi
  rm -f "$list"
}

if [[ $action == down ]]; then
  down
  rm -rf "$dir/img" "$dir/ssh" "$dir/nas"
  exit 0
fi
[[ $action == up ]] || usage

if [[ $(id -u) -ne 0 ]]; then echo "mounts: needs root" >&2; exit 1; fi
if [[ ! -c /dev/fuse ]]; then echo "mounts: needs /dev/fuse" >&2; exit 1; fi

# Anything left from an earlier up in the same folder goes first.
down
trap 'echo "mounts: up failed, unmounting" >&2; down; exit 1' ERR INT TERM
mkdir -p "$dir/img" "$dir/mnt"
: >"$list"

ok() {  # name path
  echo "mounted: $1 at $2"
  echo "$1=$2" >>"$list"
}
fail() {  # name why
  echo "NOT MOUNTED: $1 ($2)"
}
image() {  # file MiB: a sparse file
  rm -f "$1"
  truncate -s "${2}M" "$1"
}
# Runs a mounting step with its output kept, for the reason of a failure.
try() {  # log command...
  local log=$1
  shift
  "$@" >"$log" 2>&1
}
why() { tail -n 2 "$1" | tr '\n' ' '; }

mount_exfat() {
  local img=$dir/img/exfat.img at=$dir/mnt/exfat log=$dir/img/exfat.log
  mkdir -p "$at"
  image "$img" 128
  try "$log" mkfs.exfat "$img" || { fail exfat "mkfs.exfat: $(why "$log")"; return; }
  local loop
  loop=$(losetup -f --show "$img" 2>"$log") || { fail exfat "losetup: $(why "$log")"; return; }
  echo "$loop" >"$dir/loop"
  try "$log" mount.exfat-fuse "$loop" "$at" || { fail exfat "mount.exfat-fuse: $(why "$log")"; return; }
  ok exfat "$at"
}

mount_fat32() {
  local img=$dir/img/fat32.img at=$dir/mnt/fat32 log=$dir/img/fat32.log
  mkdir -p "$at"
  image "$img" 64
  try "$log" mkfs.vfat -F 32 "$img" || { fail fat32 "mkfs.vfat: $(why "$log")"; return; }
  if grep -qw vfat /proc/filesystems; then
    try "$log" mount -o loop "$img" "$at" || { fail fat32 "mount -t vfat: $(why "$log")"; return; }
  else
    try "$log" fusefat -o rw+ "$img" "$at" || { fail fat32 "fusefat: $(why "$log")"; return; }
  fi
  ok fat32 "$at"
}

mount_ntfs() {  # name driver [option...]
  local name=$1 driver=$2
  shift 2
  local img=$dir/img/$name.img at=$dir/mnt/$name log=$dir/img/$name.log
  mkdir -p "$at"
  image "$img" 128
  try "$log" mkntfs -F -Q "$img" || { fail "$name" "mkntfs: $(why "$log")"; return; }
  try "$log" "$driver" "$@" "$img" "$at" || { fail "$name" "$driver: $(why "$log")"; return; }
  ok "$name" "$at"
}

# sshd of its own on 127.0.0.1, a free port, keys made here; the share is a
# folder below DIR.
mount_sshfs() {
  local at=$dir/mnt/sshfs ssh=$dir/ssh nas=$dir/nas log=$dir/img/sshfs.log
  mkdir -p "$at" "$ssh" "$nas" /run/sshd
  chmod 700 "$ssh"
  rm -f "$ssh"/host_key* "$ssh"/client_key*
  try "$log" ssh-keygen -q -t ed25519 -N '' -f "$ssh/host_key" || { fail sshfs "ssh-keygen: $(why "$log")"; return; }
  try "$log" ssh-keygen -q -t ed25519 -N '' -f "$ssh/client_key" || { fail sshfs "ssh-keygen: $(why "$log")"; return; }
  cp "$ssh/client_key.pub" "$ssh/authorized_keys"
  local port
  port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])') ||
    { fail sshfs "no free port"; return; }
  cat >"$ssh/sshd_config" <<EOF
ListenAddress 127.0.0.1
Port $port
HostKey $ssh/host_key
AuthorizedKeysFile $ssh/authorized_keys
PidFile $ssh/sshd.pid
PermitRootLogin prohibit-password
PasswordAuthentication no
KbdInteractiveAuthentication no
UsePAM no
StrictModes no
Subsystem sftp internal-sftp
EOF
  try "$log" /usr/sbin/sshd -f "$ssh/sshd_config" -E "$ssh/sshd.log" || { fail sshfs "sshd: $(why "$log")"; return; }
  local opts=IdentityFile=$ssh/client_key,StrictHostKeyChecking=no,UserKnownHostsFile=/dev/null,BatchMode=yes
  local try_
  for try_ in 1 2 3 4 5; do
    try "$log" sshfs -p "$port" -o "$opts" "root@127.0.0.1:$nas" "$at" && { ok sshfs "$at"; return; }
    sleep 1
  done
  fail sshfs "sshfs: $(why "$log")"
}

mount_exfat
mount_fat32
mount_ntfs ntfs ntfs-3g
mount_ntfs lowntfs lowntfs-3g -o ignore_case
mount_sshfs
trap - ERR INT TERM

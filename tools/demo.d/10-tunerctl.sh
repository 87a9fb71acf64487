#!/usr/bin/env bash
# The item plug-in on the simulated board, through the reference host:
# what it registers, and a read and a write of one item.
# $1: the native build directory.
set -euo pipefail
tunerctl="$1/tools/tunerctl/tunerctl"
[ -x "$tunerctl" ] || { echo "tunerctl is not built in $1" >&2; exit 1; }

echo "\$ tunerctl list"
"$tunerctl" list
echo
echo "\$ tunerctl get 00060001"
"$tunerctl" get 00060001
echo
echo "\$ tunerctl set 00060001 5      (a read-only item refuses)"
"$tunerctl" set 00060001 5 || true

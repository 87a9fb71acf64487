#!/usr/bin/env bash
# $1: the native build; $2: zuvoflash.exe; $3: tunerctl.exe ("" when this
# build has none); the rest: how to run a Windows program (the Wine runner).
set -uo pipefail
native=$1 zuvoflash_exe=$2 tunerctl_exe=$3
shift 3
tunerctl="$native/tools/tunerctl/tunerctl"
mkcapsule="$native/tools/capsule/mkcapsule"
[ -x "$tunerctl" ] && [ -x "$mkcapsule" ] || { echo "the native tools are not built in $native"; exit 77; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
t() { "$tunerctl" --board "$work/b.state" "$@"; }
zuvo() { "${runner[@]}" "$zuvoflash_exe" --board "Z:$work/b.state" "$@" 2>&1; }
tw() { "${runner[@]}" "$tunerctl_exe" --board "Z:$work/b.state" "$@" 2>&1; }
runner=("$@")
# check NAME PATTERN command...: the output holds the pattern.
check() {
    local name=$1 pattern=$2
    shift 2
    local out
    out=$("$@" 2>&1)
    if grep -q -- "$pattern" <<<"$out"; then echo "ok: $name"; else fail "$name: no '$pattern' in:"; echo "$out" | sed 's/^/    /'; fi
}

check "tunerctl stores a setting" "stored in the firmware settings" t set 10080003 0 store
check "zuvoflash.exe backs the board up" "Image read successfully" zuvo backup "Z:$work/backup.bin"
byte=$(python3 -c '
import sys
d = open(sys.argv[1], "rb").read()
name = "Setup\0".encode("utf-16-le")
i = d.find(name, 0x500000, 0x530000)
print(d[i + len(name) + 2] if i >= 0 else "none")' "$work/backup.bin")
[ "$byte" = 0 ] && echo "ok: the backup holds the stored setting" || fail "the backup holds Setup byte 2 = $byte, want 0"
"$mkcapsule" build "$work/v2.cap" --version 2 >/dev/null || exit 1
check "zuvoflash.exe installs 38.02" "BIOS update successfully completed" zuvo --no-backup update "Z:$work/v2.cap"
check "tunerctl finds the update" "firmware 38.02" t board show
check "tunerctl finds the setting" "10080003 .* Disabled (index 0)" t get 10080003
check "zuvoflash.exe reads the board tunerctl saved" "firmware version:  38.02" zuvo info
if [ -n "$tunerctl_exe" ]; then
    check "tunerctl.exe reads what tunerctl stored" "10080003 .* Disabled (index 0)" tw get 10080003
    check "tunerctl.exe stores a setting" "stored in the firmware settings" tw set 10080003 1 store
    check "tunerctl reads what tunerctl.exe stored" "10080003 .* Auto (index 1)" t get 10080003
    check "tunerctl.exe's setting is in zuvoflash.exe's backup" "Image read successfully" zuvo backup "Z:$work/b2.bin"
    byte=$(python3 -c '
import sys
d = open(sys.argv[1], "rb").read()
name = "Setup\0".encode("utf-16-le")
i = d.find(name, 0x500000, 0x530000)
print(d[i + len(name) + 2] if i >= 0 else "none")' "$work/b2.bin")
    [ "$byte" = 1 ] && echo "ok: the second backup holds tunerctl.exe's setting" || fail "the second backup holds $byte, want 1"
fi
[ "$failures" -eq 0 ] || { echo "$failures case(s) failed"; exit 1; }

#!/usr/bin/env bash
# What the tools tell a person and its shell, as a table of cases: each runs a
# tool (zuvoflash on a board of its own) and checks the exit status, a line
# of its output and, where given, a text that must not appear.
# $1: the build directory holding tools/zuvoflash, tools/capsule, tools/tunerctl.
set -uo pipefail
build=$(cd "$1" && pwd)
zuvoflash="$build/tools/zuvoflash/zuvoflash"
mkcapsule="$build/tools/capsule/mkcapsule"
tunerctl="$build/tools/tunerctl/tunerctl"
# The package's version, as every tool prints it.
version=$(sed 's/\./\\./g' "$(dirname "$0")/../../VERSION")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
"$mkcapsule" build v2.cap --version 2 >/dev/null || exit 1
failures=0

# expect STATUS PATTERN ABSENT -- command...: the exit status, a line of the
# output (stdout and stderr) and a text that must not be in it ("-": none).
expect() {
    local want=$1 pattern=$2 absent=$3
    shift 4
    local out rc
    out=$("$@" 2>&1)
    rc=$?
    if [ "$rc" -ne "$want" ] || ! grep -q -- "$pattern" <<<"$out" ||
        { [ "$absent" != - ] && grep -q -- "$absent" <<<"$out"; }; then
        echo "FAIL: $* -> exit $rc (want $want), output without '$pattern' or with '$absent':"
        sed 's/^/    /' <<<"$out"
        failures=$((failures + 1))
    else
        echo "ok: $* -> $rc"
    fi
}
# stdout STATUS PATTERN -- command...: as expect, but PATTERN on stdout alone.
stdout() {
    local want=$1 pattern=$2
    shift 3
    local out rc
    out=$("$@" 2>/dev/null)
    rc=$?
    if [ "$rc" -ne "$want" ] || ! grep -q -- "$pattern" <<<"$out"; then
        echo "FAIL: $* -> exit $rc (want $want), stdout without '$pattern'"
        failures=$((failures + 1))
    else
        echo "ok: $* -> $rc (stdout)"
    fi
}

b() { echo "--board $work/$1.bin"; }

# shellcheck disable=SC2046
{
# ---- the command line of every tool
for tool in "$zuvoflash" "$mkcapsule" "$tunerctl"; do
    name=$(basename "$tool")
    stdout 0 "Usage: $name" -- "$tool" --help
    stdout 0 "Usage: $name" -- "$tool" help
    stdout 0 "^$name $version$" -- "$tool" --version
    expect 2 "unknown command frobnicate" - -- "$tool" frobnicate
    expect 2 "unknown option --frobnicate" - -- "$tool" --frobnicate list
done
stdout 0 "CAPSULE" -- "$zuvoflash" help update
expect 2 "Usage:" - -- "$zuvoflash" $(b a)
expect 2 "unknown command frobnicate" "holds" -- "$zuvoflash" $(b frob) frobnicate
[ ! -e frob.bin ] || { echo "FAIL: an unknown command created the board file"; failures=$((failures + 1)); }
expect 2 "did you mean update?" - -- "$zuvoflash" $(b a) updat v2.cap
expect 2 "--caller: '12q' is not a number" - -- "$zuvoflash" $(b a) --caller 12q info
expect 2 "0x80000000" - -- "$zuvoflash" $(b a) --flags 0x80000000 check v2.cap
expect 2 "CAPSULE is required" - -- "$zuvoflash" $(b a) check
expect 2 "block 0x6D0000 is past the last block 0xFFF.*is block 0x6D0" - -- \
    "$zuvoflash" $(b a) --fault write-error:0x6D0000 update v2.cap
expect 2 "wants erase-error:BLOCK" - -- "$zuvoflash" $(b a) --fault frob:1 info
expect 2 "NAME one of ME, NVRAM, .*FV_BB" - -- "$mkcapsule" image x.bin --region FOO=2
expect 2 "--version: 'x' is not a number" - -- "$mkcapsule" image x.bin --version x
expect 2 "'abc' is neither an index nor a value" - -- "$tunerctl" set 00070005 abc
expect 0 "00070005  general/New CPU Installed  ok" - -- "$tunerctl" get "New CPU Installed"
expect 2 "decimal 458757 is 00070005" - -- "$tunerctl" get 458757
expect 0 "00070005  general/New CPU Installed  ok" - -- "$tunerctl" get 0x70005
expect 2 "did you mean get?" - -- "$tunerctl" gte 1

# ---- outputs and inputs checked before any work
expect 3 "cannot create /nonexistent/dir/x.bin: No such file or directory" "success" -- \
    "$zuvoflash" $(b a) backup /nonexistent/dir/x.bin
expect 3 "cannot create /proc/zuvoflash-board.bin" "success" -- \
    "$zuvoflash" --board /proc/zuvoflash-board.bin update v2.cap
if [ "$(id -u)" -ne 0 ]; then
    mkdir ro && "$zuvoflash" --board ro/b.bin factory >/dev/null && chmod 555 ro
    expect 3 "cannot create ro/b.bin: Permission denied" "success" -- "$zuvoflash" --board ro/b.bin update v2.cap
fi
expect 3 "cannot open nosuch.cap: No such file or directory" "pre-check" -- "$zuvoflash" $(b a) update nosuch.cap
expect 3 "cannot open missing.cap" - -- "$zuvoflash" $(b a) check missing.cap
: >empty.cap
expect 3 "empty.cap holds 0 bytes, it is empty" "validating" -- "$zuvoflash" $(b a) check empty.cap
head -c 1000 v2.cap >short.cap
expect 3 "less than a capsule header" "validating" -- "$zuvoflash" $(b a) update short.cap
# A capsule cut short passes the header checks and is refused by the firmware.
head -c $((0x800000)) v2.cap >half.cap
expect 3 "cut short" "validating" -- "$zuvoflash" $(b a) check half.cap
expect 1 "ERR_SECURITY" - -- "$zuvoflash" $(b a) --force check half.cap
cp v2.cap badguid.cap && printf '\x00' | dd of=badguid.cap bs=1 seek=3 conv=notrunc status=none
expect 1 "ERR_CAPSULE_FORMAT" - -- "$zuvoflash" $(b a) check badguid.cap
expect 1 "ERR_CALLER" - -- "$zuvoflash" $(b a) --caller 0xFFFFFFFF check v2.cap
expect 0 "blocks to process: 2773" - -- "$zuvoflash" $(b a) check v2.cap
expect 1 "ERR_SECURITY" - -- "$zuvoflash" $(b a) --no-capsule-service check v2.cap
printf 'not a flash' >bad.bin
expect 3 "bad.bin cannot be used: not a board state file" - -- "$zuvoflash" --board "$work/bad.bin" info

# ---- messages belong to the call that stored them
expect 0 "the firmware applies" "Image integrity check failed" -- "$zuvoflash" $(b c) --caller 0x0202 update v2.cap
expect 0 "update: success" "Image integrity check failed" -- "$zuvoflash" $(b c2) --caller 0x200 update v2.cap
"$mkcapsule" image xx.bin --board-code XX >/dev/null
expect 0 "holds xx.bin" - -- "$zuvoflash" $(b x) factory xx.bin
expect 1 "backup: ERR_BOARD_CODE" "Incorrect bios size" -- "$zuvoflash" $(b x) backup x-backup.bin

# ---- capsules for another board: the utility refuses, and so does the firmware
for case in "board-code XX:board code XX (this board: Q7310)" \
    "model KV-ORBIT-Z900-M-OTHER:model KV-ORBIT-Z900-M-OTHER (this board" "vendor OTHR:vendor OTHR (this board: VEXA)"; do
    option=${case%%:*} text=${case#*:}
    "$mkcapsule" build other.cap --"${option% *}" "${option#* }" >/dev/null
    expect 5 "a capsule for another board: $text" "validating" -- "$zuvoflash" $(b o) check other.cap
    expect 5 "a capsule for another board" "updating" -- "$zuvoflash" $(b o) update other.cap
    expect 1 "validation: ERR_SECURITY" "updating" -- "$zuvoflash" $(b o) --force update other.cap
    expect 1 "for another board: $text" - -- "$mkcapsule" verify other.cap
done

# ---- versions, and the same capsule twice
expect 0 "firmware version:  38.01" - -- "$zuvoflash" $(b v) info
expect 0 "capsule: .*firmware 38.02 of" - -- "$zuvoflash" $(b v) check v2.cap
expect 0 "firmware KV-ORBIT-Z900-M-STUDIO-LANXE, vendor VEXA, board code Q7310, firmware 38.02" - -- \
    "$mkcapsule" verify v2.cap
expect 0 "BIOS update successfully completed" - -- "$zuvoflash" $(b v) update v2.cap
expect 0 "firmware version:  38.02" - -- "$zuvoflash" $(b v) info
expect 4 "nothing to do: the board already holds this image" "updating" -- "$zuvoflash" $(b v) update v2.cap
expect 0 "update: success" - -- "$zuvoflash" $(b v) --force update v2.cap
"$mkcapsule" build v7.cap --version 7 >/dev/null
expect 0 "installed: .*firmware 38.02" - -- "$zuvoflash" $(b v) update v7.cap
expect 0 "firmware version:  38.07" - -- "$zuvoflash" $(b v) info

# ---- faults of the flash sequence, and a board whose identity record is gone
expect 1 "ERR_FLASH_FAILED" - -- "$zuvoflash" $(b d) --fault write-error:0x6D1 update v2.cap
expect 1 "ERR_FLASH_FAILED" - -- "$zuvoflash" $(b id) --fault write-error:0xF80 update v2.cap
expect 1 "damaged or interrupted firmware" - -- "$zuvoflash" $(b id) update v2.cap
expect 1 "damaged or interrupted firmware" - -- "$zuvoflash" $(b id) backup id-backup.bin
expect 0 "no identity record" - -- "$zuvoflash" $(b id) info
expect 1 "stopped: the flash no longer answers" "100%" -- "$zuvoflash" $(b pc) --fault power-cut:300 update v2.cap

# ---- a backup taken after an update shows the update (the board persisted)
expect 0 "success" - -- "$zuvoflash" $(b e) backup before.bin
expect 0 "backup of the installed flash: $work/e.bin.backup.bin" - -- "$zuvoflash" $(b e) update v2.cap
cmp -s before.bin e.bin.backup.bin || { echo "FAIL: the automatic backup is not the installed flash"; failures=$((failures + 1)); }
expect 0 "success" - -- "$zuvoflash" $(b e) backup after.bin
expect 0 "12 of 15 regions differ" - -- "$mkcapsule" diff before.bin after.bin
expect 0 "update: success" "backup of the installed" -- "$zuvoflash" $(b e) --no-backup update v7.cap

# A board whose ME firmware is old gets the BitLocker notice (cut to fit the
# module's 128-byte message buffer).
"$mkcapsule" image oldme.bin --me 16.1.32.2472 >/dev/null || exit 1
expect 0 "holds oldme.bin" - -- "$zuvoflash" $(b g) factory oldme.bin
expect 0 "BitLocker notice applies" - -- "$zuvoflash" $(b g) precheck
expect 0 "Please back up your Bitlocker recovery key" - -- "$zuvoflash" $(b g) precheck
expect 3 "not a 16 MiB flash image" - -- "$zuvoflash" $(b g) factory v2.cap
# Firmware variables persist with the board.
expect 0 "FTMActiveFlag not set" - -- "$zuvoflash" $(b f) info
expect 0 "FTMActiveFlag: 1" - -- "$zuvoflash" $(b f) --set-ftm update v2.cap
expect 0 "FTMActiveFlag 1" - -- "$zuvoflash" $(b f) info
}
[ "$failures" -eq 0 ] || { echo "$failures case(s) failed"; exit 1; }

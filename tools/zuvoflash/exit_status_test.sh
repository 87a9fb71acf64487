#!/usr/bin/env bash
# What zuvoflash tells a person and its shell when things go wrong: each case
# runs the utility on a board of its own and checks the exit status and the
# text. $1: the build directory holding tools/zuvoflash and tools/capsule.
set -uo pipefail
build=$(cd "$1" && pwd)
zuvoflash="$build/tools/zuvoflash/zuvoflash"
mkcapsule="$build/tools/capsule/mkcapsule"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
"$mkcapsule" build v2.cap --version 2 >/dev/null || exit 1
failures=0

# expect STATUS PATTERN -- command...: the exit status and a line of output.
expect() {
    local want=$1 pattern=$2
    shift 3
    local out rc
    out=$("$@" 2>&1)
    rc=$?
    if [ "$rc" -ne "$want" ] || ! grep -q -- "$pattern" <<<"$out"; then
        echo "FAIL: $* -> exit $rc (want $want), output without '$pattern':"
        sed 's/^/    /' <<<"$out"
        failures=$((failures + 1))
    else
        echo "ok: $* -> $rc"
    fi
}

b() { echo "--board $work/$1.bin"; }

# shellcheck disable=SC2046
{
expect 2 "unknown option" -- "$zuvoflash" --frobnicate info
expect 2 "usage:" -- "$zuvoflash" $(b a)
expect 2 "not a number" -- "$zuvoflash" $(b a) --caller 12q info
expect 2 "0x80000000" -- "$zuvoflash" $(b a) --flags 0x80000000 check v2.cap
expect 3 "cannot open" -- "$zuvoflash" $(b a) check missing.cap
expect 1 "ERR_CALLER" -- "$zuvoflash" $(b a) --caller 0xFFFFFFFF check v2.cap
printf 'not a flash' >bad.bin
expect 0 "blocks to process: 2773" -- "$zuvoflash" $(b a) check v2.cap
# A capsule cut short passes the header checks and is refused by the firmware.
head -c 1000 v2.cap >short.cap
expect 1 "ERR_SECURITY" -- "$zuvoflash" $(b a) check short.cap
expect 1 "ERR_CAPSULE_FORMAT" -- "$zuvoflash" $(b a) check bad.bin
expect 1 "ERR_SECURITY" -- "$zuvoflash" $(b a) --no-capsule-service check v2.cap
# The firmware applies the capsule itself for a caller of another class.
expect 0 "the firmware applies" -- "$zuvoflash" $(b c) --caller 0x0202 update v2.cap
expect 1 "ERR_FLASH_FAILED" -- "$zuvoflash" $(b d) --fault write-error:0x6D1 update v2.cap
expect 3 "not a 16 MiB flash image" -- "$zuvoflash" --board "$work/bad.bin" info
# A backup taken after an update shows the update (the board persisted).
expect 0 "success" -- "$zuvoflash" $(b e) backup before.bin
expect 0 "BIOS update successfully completed" -- "$zuvoflash" $(b e) update v2.cap
expect 0 "success" -- "$zuvoflash" $(b e) backup after.bin
expect 0 "12 of 15 regions differ" -- "$mkcapsule" diff before.bin after.bin
# A board whose ME firmware is old gets the BitLocker notice (cut to fit the
# module's 128-byte message buffer).
"$mkcapsule" image oldme.bin --me 16.1.32.2472 >/dev/null || exit 1
expect 0 "holds oldme.bin" -- "$zuvoflash" $(b g) factory oldme.bin
expect 0 "BitLocker notice applies" -- "$zuvoflash" $(b g) precheck
expect 0 "Please back up your Bitlocker recovery key" -- "$zuvoflash" $(b g) precheck
expect 3 "not a 16 MiB flash image" -- "$zuvoflash" $(b g) factory v2.cap
# Firmware variables persist with the board.
expect 0 "FTMActiveFlag not set" -- "$zuvoflash" $(b f) info
expect 0 "FTMActiveFlag: 1" -- "$zuvoflash" $(b f) --set-ftm update v2.cap
expect 0 "FTMActiveFlag 1" -- "$zuvoflash" $(b f) info
}
[ "$failures" -eq 0 ] || { echo "$failures case(s) failed"; exit 1; }

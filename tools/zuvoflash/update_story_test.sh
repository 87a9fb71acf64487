#!/usr/bin/env bash
# Updates that go wrong the way they do on a desk: an interrupt at a chosen
# point of the flash sequence (through the test hook and as a real signal),
# two updates started together on one board, and a cut that erased the
# board's own records, brought back with a recovery image.
# $1: the native build directory.
set -uo pipefail
build=$(cd "$1" && pwd)
zuvoflash="$build/tools/zuvoflash/zuvoflash"
mkcapsule="$build/tools/capsule/mkcapsule"
tunerctl="$build/tools/tunerctl/tunerctl"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
"$mkcapsule" build v2.cap --version 2 --board-data 7 --image-out v2.bin >/dev/null || exit 1
"$mkcapsule" build v3.cap --version 3 >/dev/null || exit 1
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
# run STATUS PATTERN OUT -- command...: exit status and a line of the output,
# which is kept in OUT.
run() {
    local want=$1 pattern=$2 out=$3
    shift 4
    "$@" >"$out" 2>&1
    local rc=$?
    if [ "$rc" -ne "$want" ] || ! grep -q -- "$pattern" "$out"; then
        fail "$* -> exit $rc (want $want), output without '$pattern':"
        sed 's/^/    /' "$out"
    else
        echo "ok: $* -> $rc"
    fi
}
version() { "$zuvoflash" --board "$1" info | sed -n 's/^firmware version: *//p'; }
# Whether two boards hold the same flash (the board files also hold each
# board's clock, so they are compared by what a programmer would read).
same_flash() {
    "$tunerctl" --board "$1" board image "$1.flash" >/dev/null &&
        "$tunerctl" --board "$2" board image "$2.flash" >/dev/null && cmp -s "$1.flash" "$2.flash"
}
# The board a power cut after N flash requests leaves, for comparison.
cut_board() { "$zuvoflash" --board "$1" --fault "power-cut:$2" update v2.cap >/dev/null 2>&1; }

# ---- one interrupt: the sequence runs to its end
ZUVOFLASH_TEST_INTERRUPT=400 run 6 "an interrupt came at .*the board holds the new firmware" one.log -- \
    "$zuvoflash" --board one.bin update v2.cap
[ "$(version one.bin)" = 38.02 ] || fail "after one interrupt the board holds $(version one.bin)"

# ---- two interrupts: stopped at once, the board as a power cut leaves it
for point in "300,900" "1200,2500"; do
    ZUVOFLASH_TEST_INTERRUPT=$point run 7 "the board now holds an interrupted update" two.log -- \
        "$zuvoflash" --board "two$point.bin" update v2.cap
    n=$(sed -n 's/.*power cut after \([0-9]*\) flash requests.*/\1/p' two.log)
    [ -n "$n" ] || { fail "no cut point in the output"; continue; }
    cut_board "cut$point.bin" "$n"
    same_flash "two$point.bin" "cut$point.bin" || fail "interrupted at $point: the board differs from a power cut after $n requests"
done

# ---- real signals, sent from outside at the points where the utility waits
ZUVOFLASH_TEST_PAUSE=500,1500 "$zuvoflash" --board sig.bin update v2.cap >sig.log 2>&1 &
pid=$!
for pause in 500 1500; do
    for _ in $(seq 600); do grep -q "test pause at progress record $pause" sig.log && break; sleep 0.05; done
    kill -INT "$pid"
done
wait "$pid"
rc=$?
[ "$rc" -eq 7 ] && grep -q "stopped by a second interrupt" sig.log || { fail "SIGINT twice -> exit $rc"; sed 's/^/    /' sig.log; }
n=$(sed -n 's/.*power cut after \([0-9]*\) flash requests.*/\1/p' sig.log)
cut_board sigcut.bin "${n:-0}"
same_flash sig.bin sigcut.bin || fail "after SIGINT twice the board differs from a power cut after $n requests"
ZUVOFLASH_TEST_PAUSE=100 "$zuvoflash" --board term.bin update v2.cap >term.log 2>&1 &
pid=$!
for _ in $(seq 600); do grep -q "test pause" term.log && break; sleep 0.05; done
kill -TERM "$pid"
wait "$pid"
rc=$?
[ "$rc" -eq 6 ] || { fail "SIGTERM once -> exit $rc (want 6)"; sed 's/^/    /' term.log; }
# ---- two updates at once on one board: each succeeds or is refused, none is lost
for trial in $(seq 10); do
    board="race$trial.bin"
    "$zuvoflash" --board "$board" factory >/dev/null
    "$zuvoflash" --board "$board" --wait 0 --backup "a$trial.bak" update v2.cap >"a$trial.log" 2>&1 &
    a=$!
    "$zuvoflash" --board "$board" --wait 0 --backup "b$trial.bak" update v3.cap >"b$trial.log" 2>&1 &
    b=$!
    wait $a; ra=$?
    wait $b; rb=$?
    now=$(version "$board")
    for r in "a:$ra" "b:$rb"; do
        rc=${r#*:}
        [ "$rc" -eq 0 ] || { [ "$rc" -eq 8 ] && grep -q "is in use by another command" "${r%%:*}$trial.log"; } ||
            fail "trial $trial: update ${r%%:*} exit $rc"
    done
    if [ "$ra" -eq 0 ] && [ "$rb" -eq 0 ]; then
        # Both ran, one after the other: the later one found the earlier one's image.
        [ "$now" = 38.03 ] && [ "$("$mkcapsule" verify v2.cap | grep -c 38.02)" = 1 ] &&
            "$mkcapsule" diff "b$trial.bak" v2.bin | grep -q "FV_MAIN .* same" ||
            { [ "$now" = 38.02 ] && "$mkcapsule" diff "a$trial.bak" v2.bin | grep -q "FV_MAIN .* differs"; } ||
            fail "trial $trial: both succeeded, board holds $now"
    elif [ "$ra" -eq 0 ]; then
        [ "$now" = 38.02 ] || fail "trial $trial: a succeeded, board holds $now"
    elif [ "$rb" -eq 0 ]; then
        [ "$now" = 38.03 ] || fail "trial $trial: b succeeded, board holds $now"
    fi
    echo "ok: trial $trial: exits $ra $rb, board holds $now"
done

# ---- a cut that erased the board's own records, and the recovery image
"$zuvoflash" --board clean.bin update v2.cap >/dev/null 2>&1
"$zuvoflash" --board clean.bin backup clean-after.bin >/dev/null
run 1 "ERR_FLASH_FAILED" rec.log -- "$zuvoflash" --board rec.bin --fault write-error:0x564 --fault write-error:0x690 \
    update v2.cap
run 0 "update: success" rec2.log -- "$zuvoflash" --board rec.bin --no-backup --force update v2.cap
"$zuvoflash" --board rec.bin backup lost.bin >/dev/null
# The FV_BACKUP record block: 4 blocks from 0x564000.
records() { dd if="$1" bs=4096 skip=$((0x564)) count=4 status=none | od -An -tx1; }
[ "$(records clean-after.bin)" != "$(records lost.bin)" ] || fail "the cut did not lose the records"
"$mkcapsule" diff clean-after.bin lost.bin | grep -q "FV_US_MAIN .* differs" || fail "the cut did not lose the BSA_ data"
run 0 "with the BSA_ data and the FV_BACKUP records" recovery.log -- \
    "$mkcapsule" recovery v2.bin rec.bin.backup.bin recovered.bin
run 0 "holds recovered.bin" factory.log -- "$zuvoflash" --board rec.bin --yes factory recovered.bin
"$zuvoflash" --board rec.bin backup back.bin >/dev/null
[ "$(records clean-after.bin)" = "$(records back.bin)" ] || fail "the recovery image did not bring back the records"
"$mkcapsule" diff clean-after.bin back.bin | grep -q "FV_US_MAIN .* same" ||
    fail "the recovery image did not bring back the BSA_ data"
[ "$failures" -eq 0 ] || { echo "$failures case(s) failed"; exit 1; }
echo "all cases passed"

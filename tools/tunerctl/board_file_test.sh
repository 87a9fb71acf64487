#!/usr/bin/env bash
# The board file as people meet it: what one command changes the next one
# sees (tunerctl and zuvoflash alike), damaged and busy boards refused with
# their reason, a link to the board locked as the board, a save that fails
# keeping the old board, the file's mode kept, a read-only board readable,
# and readings that move between commands.
# $1: the native build directory. Run as root, the permission cases run the
# tools as the user nobody.
set -uo pipefail
build=$(cd "$1" && pwd)
tunerctl="$build/tools/tunerctl/tunerctl"
zuvoflash="$build/tools/zuvoflash/zuvoflash"
mkcapsule="$build/tools/capsule/mkcapsule"
work=$(mktemp -d)
chmod 755 "$work"
trap 'chmod -R u+w "$work"; rm -rf "$work"' EXIT
cd "$work"
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
# expect STATUS PATTERN -- command...: the exit status and a line of the
# output (stdout and stderr), which is kept in out.log.
expect() {
    local want=$1 pattern=$2
    shift 3
    "$@" >out.log 2>&1
    local rc=$?
    if [ "$rc" -ne "$want" ] || ! grep -q -- "$pattern" out.log; then
        fail "$* -> exit $rc (want $want), output without '$pattern':"
        sed 's/^/    /' out.log
    else
        echo "ok: $* -> $rc"
    fi
}
# as_user command...: run as an unprivileged user when we are root, so that
# file permissions apply.
as_user() {
    if [ "$(id -u)" -eq 0 ]; then setpriv --reuid=nobody --regid=nogroup --clear-groups -- "$@"; else "$@"; fi
}
t() { "$tunerctl" --board "$work/b.state" "$@"; }

# ---- what one command changes, the next one sees
expect 0 "10080003  boot/Fast Boot  ok  Auto (index 1)" -- t get 10080003
expect 0 "stored in the firmware settings for the next start" -- t set 10080003 0 store
expect 0 "10080003  boot/Fast Boot  ok (default)  Disabled (index 0)" -- t get 10080003
# An applied ratio is what the next command reads.
expect 0 "030600FD  tuning/CPU Cache Ratio  ok  47 x (index 39)" -- t get 030600FD
expect 0 "read back: 030600FD  tuning/CPU Cache Ratio  ok  13 x (index 5)" -- t set 030600FD 5 apply
expect 0 "030600FD  tuning/CPU Cache Ratio  ok  13 x (index 5)" -- t get 030600FD

# ---- the stored setting in the flash utility's backup: "Setup" byte 2
setup_byte() {
    python3 -c '
import sys
d = open(sys.argv[1], "rb").read()
name = "Setup\0".encode("utf-16-le")
i = d.find(name, 0x500000, 0x530000)
print(d[i + len(name) + 2] if i >= 0 else "none")' "$1"
}
expect 0 "Image read successfully" -- "$zuvoflash" --board "$work/b.state" backup after-set.bin
[ "$(setup_byte after-set.bin)" = 0 ] || fail "the backup holds Setup byte 2 = $(setup_byte after-set.bin), want 0"
expect 0 "stored in the firmware settings for the next start" -- t set 10080003 Auto store
"$zuvoflash" --board "$work/b.state" backup after-set2.bin >/dev/null
[ "$(setup_byte after-set2.bin)" = 1 ] || fail "the second backup holds Setup byte 2 = $(setup_byte after-set2.bin), want 1"

# ---- a firmware update is seen by the next tunerctl
"$mkcapsule" build v2.cap --version 2 >/dev/null || exit 1
expect 0 "firmware 38.01" -- t board show
expect 0 "BIOS update successfully completed" -- "$zuvoflash" --board "$work/b.state" --no-backup update v2.cap
expect 0 "firmware: KV-ORBIT-Z900-M-STUDIO-LANXE, vendor VEXA, board code Q7310, firmware 38.02" -- t board show
# ... and the settings the update left alone stay.
expect 0 "10080003  boot/Fast Boot  ok  Auto (index 1)" -- t get 10080003

# ---- readings move between commands: of four reads of the fans, a quarter
# of a second apart, not all alike
for i in 1 2 3 4; do t get 06040013 06040073; sleep 0.25; done >fans.log
[ "$(sort -u fans.log | wc -l)" -gt 2 ] || { fail "the fans read the same four times:"; sed 's/^/    /' fans.log; }
echo "ok: the fans read $(sort -u fans.log | wc -l) ways in four commands"
# A reading command leaves a board saved a moment ago alone, and writes back
# one saved long ago, so that its clock does not stop at the idle limit.
before=$(stat -c %.9Y b.state)
t get 06040013 >/dev/null
[ "$(stat -c %.9Y b.state)" = "$before" ] || fail "a reading command wrote a board saved a moment ago"
touch -d "-20 minutes" b.state
old=$(stat -c %Y b.state)
t get 06040013 >/dev/null
[ "$(stat -c %Y b.state)" -gt "$old" ] || fail "a reading command left a board saved 20 minutes ago unwritten"

# ---- variants and faults
expect 0 "is now variant no-igd,one-pmic" -- t board variant no-igd,one-pmic
expect 0 "10080003  boot/Fast Boot  ok  Auto (index 1)" -- t get 10080003
t list >list.log
grep -q "CPU Graphics Frequency" list.log && fail "no-igd still lists CPU Graphics Frequency"
expect 0 "0 at 0x48 present  1 at 0x49 absent" -- t get 030E0019
expect 0 "faults: smbus bus-error" -- t board fault smbus bus-error
expect 1 "bus-error injected on the board" -- t get 030E0019
expect 0 "variant:  no-igd,one-pmic" -- t board show
expect 0 "faults:   smbus bus-error" -- t board show
expect 0 "faults: none" -- t board fault clear
expect 0 "0 at 0x48 present" -- t get 030E0019
expect 2 "no board variant 'melted'" -- t board variant melted
expect 2 "no SMBus fault 'melted'" -- t board fault smbus melted
expect 2 "make a board for one command" -- "$tunerctl" --board "$work/b.state" --cpu no-igd board show
expect 0 "a new board as it ships" -- t board reset
expect 0 "10080003  boot/Fast Boot  ok  Auto (index 1)" -- t get 10080003
expect 0 "variant:  default" -- t board show

# ---- damaged, foreign and busy boards are refused with their reason
cp b.state good.state
head -c 1000 good.state >cut.state
expect 3 "cut.state cannot be used: truncated: 1000 of" -- "$tunerctl" --board cut.state get 10080003
cp good.state flipped.state
printf '\x5A' | dd of=flipped.state bs=1 seek=$((0x200000)) conv=notrunc status=none
expect 3 "flipped.state cannot be used: corrupt: the checksum does not match" -- \
    "$tunerctl" --board flipped.state get 10080003
cp good.state later.state
printf '\x02' | dd of=later.state bs=1 seek=8 conv=notrunc status=none
cp later.state later.copy
expect 3 "format version 2 (newer); this build reads version 1" -- "$tunerctl" --board later.state get 10080003
expect 3 "format version 2 (newer)" -- "$zuvoflash" --board later.state info
printf 'not a board' >junk.state
expect 3 "not a board state file" -- "$tunerctl" --board junk.state list
cmp -s later.state later.copy || fail "a refused board file was changed"
flock b.state.lock sleep 4 &
holder=$!
sleep 0.3
expect 8 "is in use by another command" -- t --wait 0 get 10080003
expect 8 "is in use by another command" -- "$zuvoflash" --board "$work/b.state" --wait 0 info

# ---- a link to the board is the board: it takes the target's lock
ln -s b.state link.state
expect 8 "b.state.lock" -- "$tunerctl" --board link.state --wait 0 set 10080003 0 store
wait "$holder"
expect 0 "stored in the firmware settings for the next start" -- "$tunerctl" --board link.state set 10080003 0 store
[ -L link.state ] || fail "the save replaced the link"
expect 0 "10080003  boot/Fast Boot  ok (default)  Disabled " -- t get 10080003
expect 0 "file:     $work/b.state" -- "$tunerctl" --board link.state board show

# ---- the file keeps its mode
chmod 600 b.state
t set 10080003 1 store >/dev/null
[ "$(stat -c %a b.state)" = 600 ] || fail "the save changed the mode to $(stat -c %a b.state)"
chmod 644 b.state

# ---- read-only: a read-only board in a read-only folder reads; a write keeps the old board
mkdir ro
cp b.state ro/b.state
touch ro/b.state.lock
chmod 666 ro/b.state.lock
chmod 444 ro/b.state
chmod 555 ro
expect 0 "10080003  boot/Fast Boot  ok  Auto " -- as_user "$tunerctl" --board "$work/ro/b.state" get 10080003
expect 0 "firmware version:  38.01" -- as_user "$zuvoflash" --board "$work/ro/b.state" info
cp ro/b.state before-ro.state
expect 3 "keeps its earlier state" -- as_user "$tunerctl" --board "$work/ro/b.state" set 10080003 0 store
cmp -s ro/b.state before-ro.state || fail "a failed save changed the board"
ls ro | grep -q tmp && fail "a failed save left a file behind: $(ls ro)"
# Without a lock file there, a reader still reads.
chmod 755 ro && rm ro/b.state.lock && chmod 555 ro
expect 0 "10080003  boot/Fast Boot  ok  Auto " -- as_user "$tunerctl" --board "$work/ro/b.state" get 10080003
chmod 755 ro

[ "$failures" -eq 0 ] || { echo "$failures case(s) failed"; exit 1; }
echo "all board file cases passed"

#!/usr/bin/env bash
# What the flash utility keeps and says when an update does not go as
# planned, as a table of cases: backups that no run overwrites, --backup
# refusals, restores that keep the ME region, another board's image, verify,
# every interrupt phase with its exit status and a line true for the board,
# the advice after a power cut, downgrades, --json documents, help.
# $1: the native build directory.
set -uo pipefail
build=$(cd "$1" && pwd)
zuvoflash="$build/tools/zuvoflash/zuvoflash"
mkcapsule="$build/tools/capsule/mkcapsule"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
"$mkcapsule" build v2.cap --version 2 --board-data 7 >/dev/null || exit 1
"$mkcapsule" build v1.cap --version 1 --board-data 7 >/dev/null || exit 1
"$mkcapsule" build v3.cap --version 3 >/dev/null || exit 1
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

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
        fail "$* -> exit $rc (want $want), output without '$pattern' or with '$absent':"
        sed 's/^/    /' <<<"$out"
    else
        echo "ok: $* -> $rc"
    fi
}
# The digests of every backup of a board, to see that none changed.
digests() { (cd "$work" && find "$1.backups" -type f -name '*.bin' -print0 2>/dev/null | sort -z | xargs -0 -r sha256sum); }
version() { "$zuvoflash" --board "$1" info | sed -n 's/^firmware version: *//p'; }
new_board() { rm -rf "$1"*; "$zuvoflash" --board "$1" factory >/dev/null; }

# ---- backups: new files after the checks, never overwritten
new_board k.bin
expect 0 "backup of the installed flash: $work/k.bin.backups/38.01-[0-9]\{8\}T[0-9]\{6\}.bin" - -- \
    "$zuvoflash" --board k.bin update v2.cap
first=$(digests k.bin)
[ "$(wc -l <<<"$first")" = 1 ] || fail "one update, backups: $first"
expect 0 "38.01 .* intact" - -- "$zuvoflash" --board k.bin backups
grep -q '"sha256": "'"$(cut -d' ' -f1 <<<"$first")"'"' k.bin.backups/manifest.json || fail "the manifest lacks the digest"
# Refused (another board's capsule), declined at the prompt, interrupted
# during the checks, nothing to do: no backup is added or changed.
"$mkcapsule" build other.cap --board-code XX >/dev/null
expect 5 "a capsule for another board" "backup of" -- "$zuvoflash" --board k.bin update other.cap
out=$(echo n | script -qec "$zuvoflash --board k.bin update v3.cap; echo exit-status-\$?" /dev/null 2>&1)
grep -q "exit-status-9" <<<"$out" && grep -q "\[y/N\]" <<<"$out" && ! grep -q "backup of" <<<"$out" ||
    fail "declined at the prompt: $out"
ZUVOFLASH_TEST_INTERRUPT_PHASE=checks expect 7 "interrupted; nothing was written to the board" "backup of" -- \
    "$zuvoflash" --board k.bin update v3.cap
expect 4 "nothing to do" "backup of" -- "$zuvoflash" --board k.bin update v2.cap
[ "$(digests k.bin)" = "$first" ] || fail "a refused, declined or interrupted run changed the backups: $(digests k.bin)"
[ "$(version k.bin)" = 38.02 ] || fail "k.bin holds $(version k.bin) after runs that wrote nothing"
# A second update adds a backup of 38.02 and keeps the first.
expect 0 "k.bin.backups/38.02-" - -- "$zuvoflash" --board k.bin update v3.cap
grep -qF "$first" <<<"$(digests k.bin)" && [ "$(digests k.bin | wc -l)" = 2 ] || fail "second backup: $(digests k.bin)"
# A backup that changed is reported.
f=$(ls k.bin.backups/38.01-*.bin)
printf 'x' | dd of="$f" bs=1 seek=$((0x600000)) conv=notrunc status=none
expect 1 "38.01 .* changed" - -- "$zuvoflash" --board k.bin backups

# ---- --backup refusals, before anything is read
new_board r.bin
: >exists.bin
for case in "r.bin:is the board file" "r.bin.lock:is the board's lock file" \
    "r.bin.journal:is the board's update journal" "./r.bin:is the board file" "v2.cap:is the capsule" \
    "exists.bin:exists; a backup never replaces a file"; do
    path=${case%%:*} text=${case#*:}
    expect 3 "$text" "validating" -- "$zuvoflash" --board r.bin --backup "$path" update v2.cap
done
ln -s r.bin link.bin
expect 3 "is the board file" - -- "$zuvoflash" --board r.bin --backup link.bin update v2.cap
expect 3 "is the board file" - -- "$zuvoflash" --board r.bin backup r.bin
[ "$(version r.bin)" = 38.01 ] && [ ! -e r.bin.backups ] || fail "a refused --backup changed the board"
expect 0 "backup of the installed flash: $work/mine.bin" - -- "$zuvoflash" --board r.bin --backup mine.bin update v2.cap

# ---- restores keep what the image lacks; another board's image
"$mkcapsule" image full.bin --seed 5 >/dev/null
new_board m.bin
"$zuvoflash" --board m.bin --yes restore full.bin >/dev/null
"$zuvoflash" --board m.bin backup m-backup.bin >/dev/null
"$zuvoflash" --board m.bin update v2.cap >/dev/null 2>&1
expect 0 "ME: m-backup.bin holds none (all 0xFF); the board's is kept" - -- \
    "$zuvoflash" --board m.bin --yes factory m-backup.bin
expect 0 "match: 0 of 15 regions differ" - -- "$zuvoflash" --board m.bin verify full.bin
expect 0 "ME .* same" - -- "$zuvoflash" --board m.bin verify full.bin
expect 1 "no match: .* regions differ" - -- "$zuvoflash" --board m.bin verify v2.cap
expect 0 "ME .* not in the image" - -- "$zuvoflash" --board m.bin verify m-backup.bin
"$mkcapsule" image xx.bin --board-code XX >/dev/null
expect 5 "not an image of this board: board code XX" "holds xx.bin" -- "$zuvoflash" --board m.bin restore xx.bin
expect 0 "match" - -- "$zuvoflash" --board m.bin verify full.bin
expect 0 "holds xx.bin" - -- "$zuvoflash" --board m.bin --force restore xx.bin
expect 1 "the inputs are of two boards" - -- "$mkcapsule" recovery xx.bin m-backup.bin rec.bin
[ ! -e rec.bin ] || fail "mkcapsule recovery wrote an image of two boards"
expect 0 "with the BSA_ data" - -- "$mkcapsule" recovery --force xx.bin m-backup.bin rec.bin
new_board vv.bin
"$zuvoflash" --board vv.bin update v2.cap >/dev/null 2>&1
expect 0 "match: 0 of 12 regions differ" - -- "$zuvoflash" --board vv.bin verify v2.cap
expect 1 "FV_MAIN .* differs" - -- "$zuvoflash" --board vv.bin verify v3.cap

# ---- every interrupt phase: its exit status, and a line true for the board
for case in "checks|7|interrupted; nothing was written to the board|38.01" \
    "backup|7|stopped by an interrupt while the backup was saved: the backup .* is complete; nothing was written|38.01" \
    "journal|7|stopped by an interrupt before the first flash request: nothing was written to the board|38.01" \
    "after-sequence|6|an interrupt came after the flash sequence had ended; the board was saved and holds the new|38.02" \
    "save|6|an interrupt came while the board was saved; the save was completed first|38.02" \
    "done|7|interrupted after the update had ended; the board holds the new firmware and is saved|38.02"; do
    IFS='|' read -r phase status text now <<<"$case"
    new_board "i-$phase.bin"
    ZUVOFLASH_TEST_INTERRUPT_PHASE=$phase expect "$status" "$text" "nothing was written.*38.02" -- \
        "$zuvoflash" --board "i-$phase.bin" update v2.cap
    [ "$(version "i-$phase.bin")" = "$now" ] || fail "interrupt at $phase: the board holds $(version "i-$phase.bin")"
    [ ! -e "i-$phase.bin.journal" ] || fail "interrupt at $phase left a journal"
done
new_board i-seq.bin
ZUVOFLASH_TEST_INTERRUPT=400 expect 6 "the update ran to its end and the board holds the new firmware" - -- \
    "$zuvoflash" --board i-seq.bin update v2.cap
# Two interrupts at the very start: nothing was written, and the tool says so.
new_board i-zero.bin
ZUVOFLASH_TEST_INTERRUPT=1,2 expect 7 "nothing was written to the flash: the board holds its firmware as before" \
    "partly written" -- "$zuvoflash" --board i-zero.bin update v2.cap
[ ! -e i-zero.bin.journal ] || fail "a cut with nothing written left a journal"
# Two interrupts later: what changed, what to run.
new_board i-two.bin
ZUVOFLASH_TEST_INTERRUPT=300,900 expect 7 "NVRAM: erased" - -- "$zuvoflash" --board i-two.bin update v2.cap
expect 0 "an earlier update did not finish" - -- "$zuvoflash" --board i-two.bin info
expect 0 "recovered: the board holds" - -- "$zuvoflash" --board i-two.bin recover
[ "$(version i-two.bin)" = 38.02 ] || fail "recover after two interrupts: $(version i-two.bin)"
expect 4 "nothing to recover" - -- "$zuvoflash" --board i-two.bin recover

# ---- a power cut and a failed write: what happened, what to do
new_board p.bin
expect 1 "do not switch the board off" - -- "$zuvoflash" --board p.bin --fault power-cut:101 update v2.cap
new_board p2.bin
"$zuvoflash" --board p2.bin --fault power-cut:101 update v2.cap >p2.log 2>&1
grep -q "the flash stopped answering at .*after 101 flash requests" p2.log &&
    grep -q "the board's firmware before the update: $work/p2.bin.backups/38.01-" p2.log &&
    grep -q "repair it now with: zuvoflash --board p2.bin recover" p2.log || fail "power-cut advice: $(cat p2.log)"
expect 0 "update signature:  interrupted" - -- "$zuvoflash" --board p2.bin info
expect 0 "an earlier update did not finish: .*v2.cap (firmware 38.02 over 38.01" - -- "$zuvoflash" --board p2.bin info
expect 0 "an earlier update did not finish" - -- "$zuvoflash" --board p2.bin check v2.cap
# The partial update's check names the volume and the option that skips it.
expect 1 "FV_US_MAIN of the installed firmware ha[sv]e* no valid volume signature" - -- \
    "$zuvoflash" --board p2.bin --partial check v2.cap
expect 1 "\-\-skip-fv-precheck skips this check" - -- "$zuvoflash" --board p2.bin --partial check v2.cap
expect 3 "is not the capsule of the unfinished update" - -- "$zuvoflash" --board p2.bin update v3.cap
expect 3 "is not the capsule the unfinished update started with" - -- "$zuvoflash" --board p2.bin recover v3.cap
backups=$(digests p2.bin)
expect 0 "completing that update from its backup instead of taking a new one" - -- \
    "$zuvoflash" --board p2.bin update v2.cap
[ "$(digests p2.bin)" = "$backups" ] || fail "the re-run took a new backup"
[ "$(version p2.bin)" = 38.02 ] || fail "the re-run left $(version p2.bin)"
new_board w.bin
expect 1 "the flash refused a request at" - -- "$zuvoflash" --board w.bin --fault write-error:0x6D1 update v2.cap
expect 0 "recovered" - -- "$zuvoflash" --board w.bin recover
expect 0 "identity check:    the board code differs: XX (this board: Q7310)" - -- "$zuvoflash" --board m.bin info

# ---- downgrades
new_board d.bin
"$zuvoflash" --board d.bin update v2.cap >/dev/null 2>&1
expect 10 "holds firmware 38.01, older than the board's 38.02; refused (--allow-older" "validating" -- \
    "$zuvoflash" --board d.bin update v1.cap
[ "$(version d.bin)" = 38.02 ] || fail "a refused downgrade changed the board"
expect 4 "nothing to do" - -- "$zuvoflash" --board d.bin update v2.cap
expect 0 "installing the older firmware 38.01 over 38.02 (--allow-older)" - -- \
    "$zuvoflash" --board d.bin --allow-older update v1.cap
[ "$(version d.bin)" = 38.01 ] || fail "an allowed downgrade left $(version d.bin)"

# ---- --json: one document on stdout, the text on stderr
new_board j.bin
for cmd in "info" "precheck" "check v2.cap" "update v2.cap" "verify v2.cap" "backups"; do
    # shellcheck disable=SC2086
    "$zuvoflash" --board j.bin --json $cmd >j.json 2>/dev/null
    rc=$?
    if python3 -c 'import json,sys; d=json.load(open(sys.argv[1])); assert d["exit_status"] == int(sys.argv[2]) and d["command"] == sys.argv[3]' \
        j.json "$rc" "${cmd%% *}"; then
        echo "ok: --json $cmd -> a document, exit $rc"
    else
        fail "--json $cmd: not a JSON document: $(head -c 300 j.json)"
    fi
done
"$zuvoflash" --board j.bin --json info 2>/dev/null | python3 -c 'import json,sys; d=json.load(sys.stdin); assert d["installed"]["version"]=="38.02" and d["update_signature"]=="complete" and d["identity_check"]["status"]["name"]=="success" and d["journal"] is None' ||
    fail "--json info: the fields"
"$zuvoflash" --board j.bin --json verify v3.cap >j.json 2>/dev/null
python3 -c 'import json,sys; d=json.load(open(sys.argv[1])); assert d["match"] is False and [r for r in d["regions"] if r["name"]=="FV_MAIN"][0]["state"]=="differs"' j.json ||
    fail "--json verify: the fields: $(head -c 600 j.json)"
expect 2 "--json: factory has no JSON document" - -- "$zuvoflash" --board j.bin --json factory

# ---- help: the commands, and every option of a command
expect 0 "recover" - -- "$zuvoflash" help
expect 0 "backups" - -- "$zuvoflash" help
for option in --yes --backup --force --allow-older --no-backup --json --partial; do
    expect 0 "^  .*$option" - -- "$zuvoflash" help update
done
expect 0 "^  -y,--yes" "^  --allow-older" -- "$zuvoflash" help restore

# ---- mkcapsule: image versions and the program version
expect 2 "101 is out of range.*38.00 to 38.99" - -- "$mkcapsule" build big.cap --version 101
expect 2 "goes after the command" - -- "$mkcapsule" --version 2 build two.cap
[ ! -e two.cap ] && [ ! -e big.cap ] || fail "mkcapsule built an image it refused"
"$mkcapsule" build four.cap --image-version 4 >/dev/null
expect 0 "firmware 38.04" - -- "$mkcapsule" verify four.cap
[ "$failures" -eq 0 ] || { echo "$failures case(s) failed"; exit 1; }
echo "all cases passed"

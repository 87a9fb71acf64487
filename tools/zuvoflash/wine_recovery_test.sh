#!/usr/bin/env bash
# The Windows flash utility under Wine, driving the real module DLL: power
# cuts at the erases that take the board's own data (the BSA_ record and the
# FV_BACKUP record block) of a full and a partial update, each brought back
# by `recover` and by the same update again to the board a clean update
# leaves, byte for byte; then the backups, a restore keeping the ME region,
# verify, an interrupt before the first flash request, a downgrade and --json.
# $1: the Wine runner, $2: zuvoflash.exe, $3: make_test_capsule.exe, $4: a work folder.
set -uo pipefail
wine_run=$1 exe=$2 make_capsule=$3 work=$4
rm -rf "$work"
mkdir -p "$work"
cd "$work"
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
z() { "$wine_run" "$exe" --board "Z:$work/$1" "${@:2}"; }
# run STATUS PATTERN -- BOARD ARGS...: zuvoflash's exit status and a line of its output.
run() {
    local want=$1 pattern=$2
    shift 3
    local out rc
    out=$(z "$@" 2>&1)
    rc=$?
    if [ "$rc" -ne "$want" ] || ! grep -q -- "$pattern" <<<"$out"; then
        fail "zuvoflash --board $* -> exit $rc (want $want), output without '$pattern':"
        sed 's/^/    /' <<<"$out" | tail -25
    else
        echo "ok: zuvoflash --board $* -> $rc"
    fi
}
copy_board() { for f in "$1"*; do [ -f "$f" ] && case "$f" in *.lock) ;; *) cp "$f" "$2${f#"$1"}" ;; esac; done; }
backup_bytes() { z "$1" backup "Z:$work/$2" >/dev/null 2>&1 || fail "backup of $1"; }

"$wine_run" "$make_capsule" "Z:$work/v2.cap" >/dev/null || exit 1
"$wine_run" "$make_capsule" "Z:$work/v1.cap" 1 >/dev/null || exit 1
z factory.bin factory >/dev/null || exit 1

for case in "full:" "partial:--partial"; do
    name=${case%%:*} flags=${case#*:}
    copy_board factory.bin "$name-clean.bin"
    # shellcheck disable=SC2086
    ZUVOFLASH_TEST_REQUEST_LOG="Z:$work/$name.requests" z "$name-clean.bin" $flags update "Z:$work/v2.cap" \
        >/dev/null 2>&1 || fail "$name: the clean update"
    backup_bytes "$name-clean.bin" "$name-clean.backup"
    for erase in 0x690000 0x564000; do
        n=$(awk -v at="$erase" '$2 == "0x22" && $3 == at { print $1; exit }' "$name.requests")
        if [ -z "$n" ]; then
            # A partial update keeps FV_US_MAIN and never erases it.
            [ "$name-$erase" = partial-0x690000 ] && echo "ok: $name: no erase at $erase" ||
                fail "$name: no erase at $erase among the update's requests"
            continue
        fi
        board="$name-cut$n.bin"
        copy_board factory.bin "$board"
        # shellcheck disable=SC2086
        run 1 "repair it now with: zuvoflash --board .*recover" -- "$board" $flags --fault "power-cut:$n" \
            update "Z:$work/v2.cap"
        backup_bytes "$board" "$board.cut"
        cmp -s "$board.cut" "$name-clean.backup" && fail "$name: the cut at $erase lost nothing"
        copy_board "$board" "$board-rerun.bin"
        run 0 "recovered: the board holds" -- "$board" recover
        backup_bytes "$board" "$board.recovered"
        cmp -s "$board.recovered" "$name-clean.backup" || fail "$name: recover after the cut at $erase: the board differs"
        # shellcheck disable=SC2086
        run 0 "completing that update from its backup" -- "$board-rerun.bin" $flags update "Z:$work/v2.cap"
        backup_bytes "$board-rerun.bin" "$board.rerun"
        cmp -s "$board.rerun" "$name-clean.backup" || fail "$name: re-run after the cut at $erase: the board differs"
    done
done

# Backups: one per update, none added by a run that stopped before writing.
copy_board factory.bin k.bin
run 0 "backup of the installed flash: .*k.bin.backups" -- k.bin update "Z:$work/v2.cap"
before=$(cd "$work" && sha256sum k.bin.backups/*.bin)
run 10 "older than the board's 38.02" -- k.bin update "Z:$work/v1.cap"
ZUVOFLASH_TEST_INTERRUPT_PHASE=journal run 7 "nothing was written to the board" -- k.bin --allow-older \
    update "Z:$work/v1.cap"
[ "$(cd "$work" && sha256sum k.bin.backups/*.bin | grep -c .)" = 2 ] || fail "the interrupted run's backup is missing"
grep -qF "$before" <<<"$(cd "$work" && sha256sum k.bin.backups/*.bin)" || fail "the first backup changed"
run 0 "38.02" -- k.bin info
run 0 "intact" -- k.bin backups
# A backup put back keeps the board's ME region; verify compares.
backup_bytes k.bin k-backup.bin
run 0 "update: success" -- k.bin --allow-older update "Z:$work/v1.cap"
run 0 "ME: .*holds none (all 0xFF); the board's is kept" -- k.bin --yes restore "Z:$work/k-backup.bin"
run 0 "match: 0 of 14 regions differ" -- k.bin verify "Z:$work/k-backup.bin"
run 1 "no match" -- k.bin verify "Z:$work/v1.cap"
z k.bin --json info >info.json 2>/dev/null
python3 -c 'import json,sys; d=json.load(open(sys.argv[1])); assert d["installed"]["version"] == "38.02" and d["exit_status"] == 0' \
    info.json || fail "--json info: $(head -c 300 info.json)"
[ "$failures" -eq 0 ] || { echo "$failures case(s) failed"; exit 1; }
echo "all cases passed"

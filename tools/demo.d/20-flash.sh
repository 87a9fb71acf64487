#!/usr/bin/env bash
# A firmware update of the simulated board with the reference flash utility:
# make a newer image and its capsule, look at the module, back up the board,
# validate and install the capsule, back up again and compare. The board's
# flash lives in a file, so every step is a separate run of the utility.
# $1: the native build directory.
set -euo pipefail
build=$(cd "$1" && pwd)
zuvoflash="$build/tools/zuvoflash/zuvoflash"
mkcapsule="$build/tools/capsule/mkcapsule"
for t in "$zuvoflash" "$mkcapsule"; do
    [ -x "$t" ] || { echo "$(basename "$t") is not built in $build" >&2; exit 1; }
done
work="$build/demo-flash"
rm -rf "$work"
mkdir -p "$work"
cd "$work"
board="$work/board.bin"

run() {
    echo "\$ $*" | sed "s|$build/tools/[a-z]*/||"
    "$@"
    echo
}

run "$mkcapsule" build v2.cap --version 2 --image-out v2.bin
run "$zuvoflash" --board "$board" factory
run "$zuvoflash" --board "$board" info
run "$zuvoflash" --board "$board" backup before.bin
run "$zuvoflash" --board "$board" check v2.cap
run "$zuvoflash" --board "$board" update v2.cap
run "$zuvoflash" --board "$board" backup after.bin
echo "the backup the update took before it wrote anything, with its digest:"
run "$zuvoflash" --board "$board" backups
echo "the board against the capsule, region by region:"
run "$zuvoflash" --board "$board" verify v2.cap
echo "what changed on the board:"
run "$mkcapsule" diff before.bin after.bin
echo "what is left between the board and the new image (regions an update never"
echo "writes, the ME region that a backup does not read, and the board's own data):"
run "$mkcapsule" diff after.bin v2.bin

echo "a capsule changed after it was sealed is refused by the firmware:"
cp v2.cap tampered.cap
printf '\x00' | dd of=tampered.cap bs=1 seek=$((0x800000)) conv=notrunc status=none
if "$zuvoflash" --board "$board" check tampered.cap; then
    echo "error: the tampered capsule was accepted" >&2
    exit 1
fi
echo "(refused, exit status non-zero)"

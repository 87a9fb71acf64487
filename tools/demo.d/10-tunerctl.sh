#!/usr/bin/env bash
# The item plug-in on the simulated board, through the reference host: what
# it registers, then a few items of every group (a reading, a ratio, a fan
# mode, a setting), a write with store and apply, and board readings chosen
# on the command line.
# $1: the native build directory.
set -euo pipefail
tunerctl="$1/tools/tunerctl/tunerctl"
[ -x "$tunerctl" ] || { echo "tunerctl is not built in $1" >&2; exit 1; }

# Shows a command and runs it; an item that refuses does not stop the demo.
show() {
    echo "\$ tunerctl $*"
    "$tunerctl" "$@" || true
    echo
}

show list
echo "# 0x00 general: the plug-in's own flags"
show get 00060001
echo "# 0x03 tuning: a ratio, an internal voltage's table, a board voltage, a DRAM PMIC"
show get 03060013
show get 030D0012
show get 0302001B
show get 030E0019
echo "# 0x04 fans: a header's mode and its drive"
show get 04070010
show get 040D001D
echo "# 0x06 monitor: a temperature, a fan speed, a rail"
show get 06030012
show get 06040013
show get 06020061
echo "# 0x09, 0x0B, 0x0E, 0x10, 0x11, 0x13 firmware settings"
show get 09080000
show get 0B070060
show get 0E080020
show get 10080003
show get 13060040
echo "# a write: store keeps it for the next start, apply programs the hardware now"
show set 03060013 5 store
show set 0E080020 4
show set 030D0012 0 apply --buffer 0,1049
show set 00060001 5
echo "# the simulated board's readings and devices, chosen on the command line"
show --sensor cpu-temp=71 --sensor cpu-fan=2100 get 06030012
show --pmics 0x48,0x4B get 030E0019

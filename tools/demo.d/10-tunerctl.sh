#!/usr/bin/env bash
# The item plug-in on the simulated board, through the reference host: what
# it registers (kinds, units, flag words), items by name and by Id in their
# units, a value refused before the plug-in sees it, writes with what they
# mean, a core ratio changed by the select and the ratio write in one batch,
# a profile, readings, a short watch, JSON and a faulted board.
# $1: the native build directory. (./run build also puts tunerctl in out/bin;
# add that folder to PATH to type the commands below as they are shown.)
set -euo pipefail
tunerctl="$1/tools/tunerctl/tunerctl"
[ -x "$tunerctl" ] || { echo "tunerctl is not built in $1" >&2; exit 1; }

# The demo's own board file, as the board ships (tunerctl's default is
# build/board.state; the demo leaves that one alone).
board="$1/demo-board.state"
rm -f "$board"

# Shows a command and runs it on the demo's board; a refusal does not stop the demo.
show() {
    echo "\$ tunerctl $*"
    "$tunerctl" --board "$board" "$@" 2>&1 || echo "(exit status $?)"
    echo
}

echo "# every registered item: Id, kind, flag words, name, range in its unit"
show list
echo "# items by Id and by name (case-insensitive, a unique prefix, group/name where names repeat)"
show get 03060013 'tuning/memory controller voltage' perf 'monitor/CPU Fan'
show get 'CPU Fan'
show get 'CPU Fam'
echo "# an internal voltage's table, a DRAM PMIC presence, a fan's drive"
show get 030D0012
show get 030E0019
show get 040D001D
echo "# values in the unit, converted through the descriptor; refused outside its range"
show set 'Actual VRM Core Voltage' 1.25V
show set 'Actual VRM Core Voltage' 1250
show set 'Performance Core Ratio' 71x
show set 'CPU Load-line Calibration' 'level 5'
show set 030D0012 0 apply --buffer 0,-50mV,1,2000
echo "# what the plug-in's answer means: refused, staged for a core slot, committed"
show set 00060001 5
show set 'Performance Core Ratio' 45x apply
show set 030600F0=0 03060013=45x 030600F0=all 03060013=45x apply
echo "# the board lives in its file: a setting stored by one command is seen by the next"
show get 'Fast Boot'
show set 'Fast Boot' Disabled store
show get 'Fast Boot'
show board show
echo "# a profile of 'item = value' lines, all checked before the first write"
profile=$(mktemp)
printf '# my profile\nFast Boot = Auto\nvrm/CPU Load-line Calibration = Level 4\nDRAM VDD Voltage = 1.25V\n' >"$profile"
cat "$profile"
show apply "$profile"
rm -f "$profile"
echo "# readings, like sensors; a short watch"
show --sensor cpu-temp=71 --sensor cpu-fan=2100 readings
show watch --count 2 --interval 100
echo "# JSON for scripts"
show get --json 'monitor/CPU Fan'
echo "# a faulted board: the tool says so and exits 1"
show --smbus-fault bus-error get 'DRAM VDD Voltage'
show --pmics none get 'DRAM VDD Voltage'

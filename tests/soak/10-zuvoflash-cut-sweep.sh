#!/usr/bin/env bash
# A power cut at every flash request of a full update, each followed by
# `zuvoflash recover` and, on a copy, by the same update again: prints the
# table of cut ranges, the board each leaves and how both end.
# $1: the native build directory; SOAK_JOBS cut points at a time (default 4).
set -euo pipefail
exec python3 "$(dirname "$0")/../../tools/zuvoflash/cut_recovery_test.py" "$1" sweep all --jobs "${SOAK_JOBS:-4}"

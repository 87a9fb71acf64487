# The item catalogue's soak run under ASan/UBSan: three seeds of SOAK_STEPS
# (default 200000) random host callbacks each, with faults and readings
# changing between them (soak_catalogue.cpp). Builds the sanitizer build when
# it is missing. A failure prints the seed and the command that replays it.
#   bash tests/soak/20-plugin-catalogue.sh BUILD/native
set -euo pipefail
native=$1
root=$(cd "$(dirname "$0")/../.." && pwd)
asan="$(dirname "$native")/asan"
[ -f "$asan/build.ninja" ] || (cd "$root" && cmake --preset asan >/dev/null)
cmake --build "$asan" -j "${SOAK_JOBS:-4}" --target soak_catalogue >/dev/null
steps=${SOAK_STEPS:-200000}
for seed in 1 2 3; do
    "$asan/tests/soak/soak_catalogue" --seed "$seed" --steps "$steps"
done

#!/usr/bin/env bash
# The monitoring page: tunerctl serve on a board file of its own for a few
# seconds; /data.json and /metrics fetched as a script and a scraper would,
# a change refused without the token and taken with it, and a screenshot of
# the page from headless Chromium left in the build tree.
# $1: the native build directory.
set -euo pipefail
build=$(cd "$1" && pwd)
tunerctl="$build/tools/tunerctl/tunerctl"
[ -x "$tunerctl" ] || { echo "tunerctl is not built in $build" >&2; exit 1; }
work="$build/demo-serve"
rm -rf "$work"
mkdir -p "$work"
board="$work/board.state"
"$tunerctl" --board "$board" board show >/dev/null

echo "\$ tunerctl --board $board serve --port 0 --allow-set &"
"$tunerctl" --board "$board" serve --port 0 --allow-set >"$work/console.log" 2>&1 &
server=$!
trap 'kill -INT $server 2>/dev/null || true' EXIT
for _ in $(seq 1 100); do
    grep -q "X-Tunerctl-Token" "$work/console.log" && break
    kill -0 "$server" 2>/dev/null || { cat "$work/console.log"; exit 1; }
    sleep 0.1
done
sed 's/^/    /' "$work/console.log"
url=$(grep -o 'http://127\.0\.0\.1:[0-9]*/' "$work/console.log" | head -1)
token=$(grep -o 'X-Tunerctl-Token: [0-9a-f]*' "$work/console.log" | head -1 | cut -d' ' -f2)
[ -n "$url" ] && [ -n "$token" ] || { echo "the server did not start" >&2; exit 1; }
sleep 3  # a few samples: the readings move with the board's clock

python3 - "$url" "$token" <<'PY'
import json, sys, urllib.request, urllib.error
url, token = sys.argv[1], sys.argv[2]
def get(path):
    with urllib.request.urlopen(url + path, timeout=10) as r:
        return r.read().decode()
doc = json.loads(get("data.json"))
print(f"$ curl {url}data.json   (sample {doc['sample']} at {doc['time']}, {len(doc['items'])} items)")
for kind, readings in doc["readings"].items():
    print(f"    {kind:13s}", ", ".join(f"{r['name']} {r['text']}" for r in readings))
print(f"$ curl {url}metrics")
for line in get("metrics").splitlines():
    if "temperature" in line or "fan" in line or line.startswith("bsp_voltage_volts{rail=\"+12V\""):
        print("    " + line)
def post(headers):
    body = json.dumps({"id": "0E080020", "value": "Level 5"}).encode()
    request = urllib.request.Request(url + "api/set", data=body, method="POST",
                                     headers={"Content-Type": "application/json", **headers})
    try:
        with urllib.request.urlopen(request, timeout=10) as r:
            return r.status, json.loads(r.read())
    except urllib.error.HTTPError as e:
        return e.code, json.loads(e.read())
origin = url.rstrip("/")
status, answer = post({"Origin": origin})
print(f"$ POST {url}api/set without the token -> {status}: {answer['error']}")
status, answer = post({"Origin": "http://elsewhere.example", "X-Tunerctl-Token": token})
print(f"$ POST {url}api/set from another origin -> {status}: {answer['error']}")
status, answer = post({"Origin": origin, "X-Tunerctl-Token": token})
print(f"$ POST {url}api/set with the token from the page's origin -> {status}: {answer['done']}")
PY

echo "\$ tunerctl --board $board get 0E080020   (another process, while the server runs)"
"$tunerctl" --board "$board" get 0E080020 | sed 's/^/    /'

profile=$(mktemp -d)
chromium --headless --no-sandbox --disable-gpu --no-first-run --hide-scrollbars \
    --user-data-dir="$profile" --virtual-time-budget=4000 --window-size=1280,1400 \
    --screenshot="$work/page.png" "$url" >/dev/null 2>&1 || echo "chromium failed" >&2
rm -rf "$profile"
[ -s "$work/page.png" ] && echo "the page as headless Chromium shows it: $work/page.png"

kill -INT "$server"
wait "$server" || true
trap - EXIT
echo "the server's console:"
tail -n 4 "$work/console.log" | sed 's/^/    /'

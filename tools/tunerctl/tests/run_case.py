#!/usr/bin/env python3
"""Runs one case of a tunerctl case file as a person would run the tool.

usage: run_case.py CASES NAME WORKDIR PROGRAM [PROGRAM ARGS...]

A case file has one case per line, five fields separated by ' | ':
  name | where | exit | arguments | expected
where is 'all' (native and the Windows build) or 'native'; exit the exit
status wanted; arguments as a shell would split them; expected a Python
regular expression that must match somewhere in stdout and stderr together
(re.M: ^ and $ match at line ends; \\n for a line break), optionally
followed by ' &! ' and an expression that must not match. In the arguments
{dir} is a scratch folder of the case (a Windows path under Wine) and {src}
the folder of the case file. Each case runs on a board file of its own,
made anew (--board goes first). Lines starting with '#' and blank lines are
comments. A case named NAME.json also parses stdout as one JSON document;
one named NAME.csv checks the watch CSV {dir}/watch.csv (check_csv).
"""
import json
import os
import re
import shlex
import subprocess
import sys


def load(path, name):
    with open(path, encoding="utf-8") as f:
        for number, line in enumerate(f, 1):
            line = line.rstrip("\n")
            if not line.strip() or line.lstrip().startswith("#"):
                continue
            fields = line.split(" | ", 4)
            if len(fields) != 5:
                sys.exit(f"{path}:{number}: wants five fields separated by ' | '")
            if fields[0].strip() == name:
                return [f.strip() for f in fields[:4]] + [fields[4]]
    sys.exit(f"no case {name} in {path}")


def check_csv(path):
    """A watch CSV: a header row with the time column, one row per poll
    (the case polls three times), readings that change between polls."""
    import csv
    try:
        with open(path, newline="", encoding="utf-8") as f:
            rows = list(csv.reader(f))
    except OSError as e:
        return [f"no CSV: {e}"]
    problems = []
    if not rows or rows[0][0] != "time" or len(rows[0]) < 2:
        problems.append(f"header row: {rows[:1]}")
    if len(rows) != 4:
        problems.append(f"{len(rows) - 1} rows, wanted 3")
    elif len({tuple(r[1:]) for r in rows[1:]}) < 2:
        problems.append("the readings did not change between polls")
    for r in rows[1:]:
        if len(r) != len(rows[0]) or not re.match(r"\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z$", r[0]):
            problems.append(f"row {r}")
    return problems


def main():
    cases, name, workdir, program = sys.argv[1], sys.argv[2], sys.argv[3], sys.argv[4:]
    _, where, status, arguments, expected = load(cases, name)
    windows = any(p.endswith(".exe") for p in program)
    scratch = os.path.join(workdir, "case-" + name)
    os.makedirs(scratch, exist_ok=True)
    src = os.path.dirname(os.path.abspath(cases))
    to_host = (lambda p: "Z:" + p.replace("/", "\\")) if windows else (lambda p: p)
    args = [a.replace("{dir}", to_host(scratch)).replace("{src}", to_host(src)) for a in shlex.split(arguments)]
    # Every case on a board of its own, as the board ships.
    board = os.path.join(scratch, "board.state")
    for stale in (board, board + ".lock"):
        if os.path.exists(stale):
            os.remove(stale)
    args = ["--board", to_host(board)] + args
    run = subprocess.run(program + args, stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=120)
    out = run.stdout.decode("utf-8", "replace").replace("\r\n", "\n")
    err = run.stderr.decode("utf-8", "replace").replace("\r\n", "\n")
    both = out + err
    failed = []
    if run.returncode != int(status):
        failed.append(f"exit status {run.returncode}, wanted {status}")
    wanted, _, unwanted = expected.partition(" &! ")
    if not re.search(wanted, both, re.M):
        failed.append(f"no match for: {wanted}")
    if unwanted and re.search(unwanted, both, re.M):
        failed.append(f"a match for what must not show: {unwanted}")
    if name.endswith(".json"):
        try:
            json.loads(out)
        except ValueError as e:
            failed.append(f"stdout is not one JSON document: {e}")
    if name.endswith(".csv"):
        failed += check_csv(os.path.join(scratch, "watch.csv"))
    if failed:
        print("$ " + " ".join(shlex.quote(a) for a in program + args))
        print(both)
        for f in failed:
            print("FAILED: " + f)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())

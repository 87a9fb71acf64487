#!/usr/bin/env python3
"""Power cuts in the flash sequence of an update, and what brings the board back.

A cut is made with --fault power-cut:N (the flash answers N more requests).
After each cut the board is brought back twice, each time on a copy of the
cut board: by `zuvoflash recover` and by running the same update again. Both
must end with the board a clean update leaves: the capsule's firmware with
the board's own BSA_ data and FV_BACKUP records, byte for byte (the whole
16 MiB flash as a programmer reads it, `tunerctl board image`, ME region too).

  cut_recovery_test.py BUILD cases        the cuts at the BSA_ erase and at the
                                          record-block erase of a full, a
                                          some-regions and two partial updates
  cut_recovery_test.py BUILD sweep N      N cut points spread evenly over a full
                                          update ("all": every one), as a table
  --jobs J                                runs J cut points at a time (default 4)
"""
import argparse
import concurrent.futures
import json
import os
import shutil
import subprocess
import sys
import tempfile

BSA_BLOCK = 0x690000     # FV_US_MAIN's first block: the BSA_ record
RECORD_BLOCK = 0x564000  # the FV_BACKUP record block
ERASE = 0x22


class Tools:
    def __init__(self, build, work):
        self.zuvoflash = os.path.join(build, "tools/zuvoflash/zuvoflash")
        self.mkcapsule = os.path.join(build, "tools/capsule/mkcapsule")
        self.tunerctl = os.path.join(build, "tools/tunerctl/tunerctl")
        self.work = work

    def z(self, board, *args, env=None):
        e = dict(os.environ)
        e.update(env or {})
        p = subprocess.run([self.zuvoflash, "--board", board, *args], cwd=self.work, env=e,
                           stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
        return p.returncode, p.stdout

    def zjson(self, board, *args):
        e = dict(os.environ)
        p = subprocess.run([self.zuvoflash, "--board", board, "--json", *args], cwd=self.work, env=e,
                           stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
        return p.returncode, json.loads(p.stdout)

    def mk(self, *args):
        subprocess.run([self.mkcapsule, *args], cwd=self.work, check=True, stdout=subprocess.DEVNULL)

    def path(self, name):
        return os.path.join(self.work, name)

    def copy_board(self, source, target):
        """Every file of a board (the board file and what lies beside it), not its backups."""
        folder = os.path.dirname(source) or self.work
        base = os.path.basename(source)
        for name in os.listdir(folder):
            full = os.path.join(folder, name)
            if name.startswith(base) and os.path.isfile(full) and not name.endswith(".lock"):
                shutil.copyfile(full, target + name[len(base):])

    def backup_of(self, board, out):
        """The board's whole flash, as a programmer reads it."""
        p = subprocess.run([self.tunerctl, "--board", board, "board", "image", out], cwd=self.work,
                           stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
        if p.returncode != 0:
            raise RuntimeError("the flash of %s: %s" % (board, p.stdout))
        with open(out, "rb") as f:
            data = f.read()
        os.remove(out)
        return data


def request_log(t, board, capsule, flags):
    log = t.path(os.path.basename(board) + ".requests")
    rc, text = t.z(board, *flags, "update", capsule, env={"ZUVOFLASH_TEST_REQUEST_LOG": log})
    if rc != 0:
        raise RuntimeError("the clean update failed: " + text)
    requests = []
    with open(log) as f:
        for line in f:
            n, command, offset = line.split()
            requests.append((int(n), int(command, 16), int(offset, 16)))
    return requests


class Case:
    """One kind of update: its capsule and flags, the factory board it starts
    from and the board a clean update leaves."""

    def __init__(self, t, name, capsule, flags):
        self.t, self.name, self.capsule, self.flags = t, name, capsule, flags
        self.factory = t.path(name + "-factory.bin")
        t.z(self.factory, "factory")
        clean = t.path(name + "-clean.bin")
        t.copy_board(self.factory, clean)
        self.requests = request_log(t, clean, capsule, flags)
        self.clean = t.backup_of(clean, t.path(name + "-clean.backup"))
        self.clean_board = clean
        self.original = t.backup_of(self.factory, t.path(name + "-factory.backup"))

    def erase_at(self, offset):
        for n, command, at in self.requests:
            if command == ERASE and at == offset:
                return n
        return None

    def cut(self, n):
        """The board after a cut that lets n requests through, and its state."""
        t = self.t
        board = t.path("%s-cut%d.bin" % (self.name, n))
        t.copy_board(self.factory, board)
        rc, doc = t.zjson(board, *self.flags, "--fault", "power-cut:%d" % n, "update", self.capsule)
        _, info = t.zjson(board, "info")
        state = "identity %s, update signature %s, %s" % (
            "kept" if info["identity_check"]["status"]["name"] == "success" else "gone",
            info["update_signature"],
            "journal kept" if info["journal"] else "no journal")
        if not doc.get("changed_regions") and doc.get("outcome") != "updated":
            state = "nothing written, " + state
        if doc.get("outcome") == "updated":
            state = "update ended (the cut came after its last request), " + state
        return board, rc, state

    def judge(self, board, how):
        """Brings a copy of the cut board back by how ("recover" or "re-run");
        the outcome in words, and whether it is the intended board."""
        t = self.t
        copy = board[:-4] + "-" + how + ".bin"
        t.copy_board(board, copy)
        if how == "recover":
            rc, text = t.z(copy, "--yes", "recover")
        else:
            rc, text = t.z(copy, *self.flags, "--yes", "update", self.capsule)
        after = t.backup_of(copy, copy + ".after")
        good = after == self.clean
        if how == "recover" and rc == 4 and "nothing to recover" in text:
            # No journal: the cut came before the first write, or after the last.
            if after == self.original:
                return "nothing to recover, board as before", True, text
            return "nothing to recover, %s" % ("intended board" if good else "BOARD DIFFERS"), good, text
        word = "nothing to do" if rc == 4 and "nothing to do" in text else "exit %d" % rc
        return ("%s, %s" % (word, "intended board" if good else "BOARD DIFFERS")), good, text


def records(image):
    return image[RECORD_BLOCK:RECORD_BLOCK + 0x4000]


def bsa_region(image):
    return image[BSA_BLOCK:BSA_BLOCK + 0x1000]


def run_cases(t):
    t.mk("build", "v2.cap", "--version", "2", "--board-data", "7", "--image-out", "v2.bin")
    t.mk("build", "some.cap", "--region", "FV_MAIN=2", "--region", "FV_US_MAIN=2", "--board-data", "7")
    cases = [Case(t, "full", "v2.cap", []),
             Case(t, "some", "some.cap", []),
             Case(t, "partial", "v2.cap", ["--partial"]),
             Case(t, "partial-us", "v2.cap", ["--partial", "--replace-us-main", "--clear-nvram"])]
    with open(t.path("v2.bin"), "rb") as f:
        capsule_image = f.read()
    failures = 0
    for case in cases:
        # The clean update kept the board's own data, which the capsule does not hold.
        if records(case.clean) == records(capsule_image):
            print("FAIL: %s: the clean update did not keep the board's records" % case.name)
            failures += 1
        points = [("BSA_ erase", case.erase_at(BSA_BLOCK)), ("record-block erase", case.erase_at(RECORD_BLOCK))]
        for what, n in points:
            if n is None:
                # A partial update keeps FV_US_MAIN and never erases it.
                print("ok: %s: no %s in this update (%d requests)" % (case.name, what, len(case.requests)))
                continue
            board, rc, state = case.cut(n)
            lost = t.backup_of(board, board + ".cut")
            damaged = records(lost) != records(case.clean) or bsa_region(lost) != bsa_region(case.clean)
            ok = rc != 0 and "journal kept" in state and damaged
            backups_before = sorted(os.listdir(board + ".backups"))
            outcomes = []
            for how in ("recover", "re-run"):
                outcome, good, text = case.judge(board, how)
                outcomes.append("%s: %s" % (how, outcome))
                ok = ok and good
                if not good:
                    print(text)
            if sorted(os.listdir(board + ".backups")) != backups_before:
                ok = False
                print("the backups of the cut board changed")
            print("%s: %s update, cut at the %s (request %d): exit %d, %s, its own data lost; %s" %
                  ("ok" if ok else "FAIL", case.name, what, n, rc, state, "; ".join(outcomes)))
            failures += 0 if ok else 1
    return failures


def sweep(t, count, jobs):
    t.mk("build", "v2.cap", "--version", "2", "--board-data", "7")
    case = Case(t, "full", "v2.cap", [])
    total = len(case.requests)
    if count == "all" or int(count) >= total:
        points = list(range(total))
    else:
        k = int(count)
        points = sorted(set(round(i * (total - 1) / (k - 1)) for i in range(k)) |
                        {case.erase_at(BSA_BLOCK), case.erase_at(RECORD_BLOCK)})

    def one(n):
        board, rc, state = case.cut(n)
        recover, good_r, _ = case.judge(board, "recover")
        rerun, good_u, _ = case.judge(board, "re-run")
        # This cut point's files only: "full-cut12.bin", "full-cut12-recover.bin.journal", ...
        stem = os.path.basename(board)[:-4]
        for name in os.listdir(t.work):
            if (name.startswith(stem + ".") or name.startswith(stem + "-")) and os.path.isfile(t.path(name)):
                os.remove(t.path(name))
        shutil.rmtree(board + ".backups", ignore_errors=True)
        return n, "exit %d" % rc, state, recover, rerun, good_r and good_u

    with concurrent.futures.ThreadPoolExecutor(max_workers=jobs) as pool:
        results = sorted(pool.map(one, points))
    rows = []
    for n, rc, state, recover, rerun, good in results:
        key = (rc, state, recover, rerun)
        if rows and rows[-1][2] == key:
            rows[-1][1] = n
            rows[-1][3] += 1
        else:
            rows.append([n, n, key, 1])
    print("full update of %d flash requests; %d cut points (power-cut:N lets N requests through)" %
          (total, len(points)))
    print("BSA_ erase: request %d, record-block erase: request %d" %
          (case.erase_at(BSA_BLOCK), case.erase_at(RECORD_BLOCK)))
    print("| cuts N | points | update | board after the cut | recover | re-run of the update |")
    print("|---|---|---|---|---|---|")
    for first, last, (rc, state, recover, rerun), k in rows:
        print("| %s | %d | %s | %s | %s | %s |" % (
            str(first) if first == last else "%d..%d" % (first, last), k, rc, state, recover, rerun))
    bad = [r for r in results if not r[5]]
    print("%d of %d cut points ended with the intended board after recover and after a re-run" %
          (len(results) - len(bad), len(results)))
    return len(bad)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("build")
    parser.add_argument("what", choices=["cases", "sweep"])
    parser.add_argument("count", nargs="?", default="100")
    parser.add_argument("--jobs", type=int, default=4)
    a = parser.parse_args()
    work = tempfile.mkdtemp()
    try:
        t = Tools(os.path.abspath(a.build), work)
        failures = run_cases(t) if a.what == "cases" else sweep(t, a.count, a.jobs)
    finally:
        shutil.rmtree(work, ignore_errors=True)
    if failures:
        print("%d case(s) failed" % failures)
        return 1
    print("all cases passed")
    return 0


if __name__ == "__main__":
    sys.exit(main())

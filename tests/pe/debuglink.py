#!/usr/bin/env python3
"""A crash address of a shipped DLL resolves to its source line through the
DLL's debug link.

    debuglink.py DLL DEBUGFILE ADDR2LINE SOURCE_ROOT

The functions looked up are the entry point and every exported function.
For each, addr2line on the stripped DLL (with DEBUGFILE placed beside it, the
way someone examining a crash puts it) must give a line of a source file
under SOURCE_ROOT, the line that defines the function when addr2line names
it (an export that only forwards may be folded into code it shares); without
the debug file beside it the same lookup must find nothing, since the DLL
itself holds no line information. Exits 0 when every address resolves, 1
with one line per failure.
"""
import os
import shutil
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import pecheck  # noqa: E402


def functions(pe):
    """(name, address) of the entry point and of every exported function."""
    found = []
    code = [sec for sec in pe.sections if sec[4] & pecheck.SCN_MEM_EXECUTE]
    if pe.entry:
        found.append(("<entry point>", pe.image_base + pe.entry))
    rva, _ = pe.dirs[0]
    if rva:
        e = pe.off(rva)
        count, functions_rva, names_rva, ordinals_rva = (pe.u32(e + 24), pe.u32(e + 28), pe.u32(e + 32),
                                                         pe.u32(e + 36))
        for i in range(count):
            name = pe.cstr(pe.u32(pe.off(names_rva) + 4 * i))
            ordinal = pe.u16(pe.off(ordinals_rva) + 2 * i)
            target = pe.u32(pe.off(functions_rva) + 4 * ordinal)
            if any(sec[1] <= target < sec[1] + sec[2] for sec in code):
                found.append((name, pe.image_base + target))
    return found


def addr2line(tool, dll, addresses):
    out = subprocess.run([tool, "-f", "-e", dll] + ["0x%X" % a for a in addresses], check=True,
                         stdout=subprocess.PIPE, universal_newlines=True).stdout.splitlines()
    return [(out[2 * i], out[2 * i + 1]) for i in range(len(addresses))]


def main(argv):
    if len(argv) != 5:
        print(__doc__.strip(), file=sys.stderr)
        return 2
    dll, debug_path, tool, root = argv[1:]
    root = os.path.realpath(root)
    with open(dll, "rb") as f:
        pe = pecheck.Pe(f.read())
    if pe.debug_link() is None:
        print("FAIL %s has no debug link" % dll)
        return 1
    wanted = functions(pe)
    if not wanted:
        print("FAIL %s: no function to look up" % dll)
        return 1
    problems = []
    named = 0
    with tempfile.TemporaryDirectory() as work:
        copy = os.path.join(work, os.path.basename(dll))
        shutil.copyfile(dll, copy)
        # Without its debug file the stripped DLL knows no line.
        for (name, address), (function, where) in zip(wanted, addr2line(tool, copy, [a for _, a in wanted])):
            if not where.startswith("??"):
                problems.append("%s at 0x%X resolves without the debug file: %s" % (name, address, where))
        shutil.copyfile(debug_path, os.path.join(work, pe.debug_link()[0]))
        for (name, address), (function, where) in zip(wanted, addr2line(tool, copy, [a for _, a in wanted])):
            path, _, line = where.rpartition(":")
            line = line.split(" ")[0]
            print("0x%X %s -> %s %s" % (address, name, function, where))
            # A stdcall function's symbol carries its argument bytes (DllMain@12).
            function = function.split("@")[0]
            if function != "??":
                named += 1
            if not line.isdigit() or int(line) == 0 or not os.path.isfile(path):
                problems.append("0x%X (%s) resolves to no source line: %s" % (address, name, where))
                continue
            if not os.path.realpath(path).startswith(root + os.sep):
                problems.append("0x%X (%s) resolves outside the sources: %s" % (address, name, path))
            with open(path, encoding="utf-8", errors="replace") as f:
                lines = f.read().splitlines()
            # The first instruction of a function belongs to the line that opens it.
            text = lines[int(line) - 1] if int(line) <= len(lines) else ""
            if function != "??" and function not in text:
                problems.append("0x%X (%s): line %s of %s does not define %s: %r" % (address, name, line, path,
                                                                                      function, text))
    if not named:
        problems.append("no address resolves to a function name")
    for p in problems:
        print("FAIL %s" % p)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))

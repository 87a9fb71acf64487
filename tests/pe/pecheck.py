#!/usr/bin/env python3
"""Checks a shipped DLL against the binary interface it must have.

    pecheck.py FILE KIND        KIND: tunerplug32, FlashModIa32 or FlashModX64

Reads the PE file itself (no tools needed): machine and format, entry point,
the exact import list per DLL, the exact export list, and for the update
modules the marker in the DOS stub. Exits 0 when everything matches, 1 with
one line per mismatch or when FILE does not exist.
"""
import struct
import sys

KERNEL32_PLUGIN = {"LoadLibraryA", "GetProcAddress", "Sleep", "GetTickCount", "OutputDebugStringA"}
KERNEL32_MODULE = {"LoadLibraryA", "GetProcAddress"}
PRYM_PLUGIN = {"GetPortVal", "SetPortVal", "PRYM_ReadMSR", "PRYM_WriteMSR", "MapPhysToLin",
               "UnmapPhysicalMemory"}
PRYM_MODULE = {"SetPortVal", "MapPhysToLin", "UnmapPhysicalMemory", "AllocatePhysMemory",
               "FreePhysMemory", "SetPortValReg", "SEG32_CALLBACK"}
MODULE_EXPORTS = {
    "ZUVO_check_bios_sw_version", "ZUVO_platform_specific_update_pre_check", "ZUVO_get_bios_image",
    "ZUVO_check_bios_image", "ZUVO_update_bios_firmware",
    "ZUVO_mb", "ZUVO_customer", "ZUVO_major_version", "ZUVO_minor_version",
    "ZUVO_hardware_compatible_version", "ZUVO_flash_size", "ZUVO_date", "ZUVO_caller_id",
    "ZUVO_Model_String", "ZUVO_systemflag", "ZUVO_pmbase", "ZUVO_A_S5_Pkg", "ZUVO_logo",
    "ZUVO_product", "ZUVO_boot_block_version", "ZUVO_block_count", "ZUVO_message",
}

I386, AMD64 = 0x14C, 0x8664
EXPECTED = {
    "tunerplug32": dict(machine=I386, entry="_DllMain@12",
                        imports={"kernel32.dll": KERNEL32_PLUGIN, "korva.dll": {"Register"},
                                 "prym.dll": PRYM_PLUGIN},
                        exports={"main", "mainA", "mainW"}, marker=None),
    "FlashModIa32": dict(machine=I386, entry=None,
                         imports={"kernel32.dll": KERNEL32_MODULE, "prym.dll": PRYM_MODULE},
                         exports=MODULE_EXPORTS, marker=b"$ZUVOFIRM$"),
    "FlashModX64": dict(machine=AMD64, entry=None,
                        imports={"kernel32.dll": KERNEL32_MODULE, "prym.dll": PRYM_MODULE},
                        exports=MODULE_EXPORTS, marker=b"$64ZUVOFIRM$"),
}

# The DOS stub GNU ld writes: code at 0x40, then its message from 0x4E.
STUB_CODE = bytes.fromhex("0e1fba0e00b409cd21b8014ccd21")
STUB_TEXT = b"This program cannot be run in DOS mode."

IMAGE_FILE_DLL = 0x2000
SCN_MEM_EXECUTE = 0x20000000


class PeError(Exception):
    pass


class Pe:
    def __init__(self, data):
        self.data = data
        if data[:2] != b"MZ":
            raise PeError("no MZ header")
        self.lfanew = self.u32(0x3C)
        if data[self.lfanew:self.lfanew + 4] != b"PE\0\0":
            raise PeError("no PE signature")
        coff = self.lfanew + 4
        (self.machine, nsections, _, self.symtab, self.nsymbols, opt_size,
         self.characteristics) = struct.unpack_from("<HHIIIHH", data, coff)
        opt = coff + 20
        self.magic = self.u16(opt)
        if self.magic == 0x10B:
            dirs = opt + 96
        elif self.magic == 0x20B:
            dirs = opt + 112
        else:
            raise PeError("unknown optional header magic 0x%X" % self.magic)
        self.entry = self.u32(opt + 16)
        self.pe32plus = self.magic == 0x20B
        self.dirs = [struct.unpack_from("<II", data, dirs + 8 * i) for i in range(16)]
        self.sections = []
        for i in range(nsections):
            s = opt + opt_size + 40 * i
            name = data[s:s + 8].rstrip(b"\0").decode("latin-1")
            vsize, va, raw_size, raw = struct.unpack_from("<IIII", data, s + 8)
            flags = self.u32(s + 36)
            self.sections.append((name, va, max(vsize, raw_size), raw, flags))

    def u16(self, off):
        return struct.unpack_from("<H", self.data, off)[0]

    def u32(self, off):
        return struct.unpack_from("<I", self.data, off)[0]

    def u64(self, off):
        return struct.unpack_from("<Q", self.data, off)[0]

    def section_of(self, rva):
        for sec in self.sections:
            if sec[1] <= rva < sec[1] + sec[2]:
                return sec
        return None

    def off(self, rva):
        sec = self.section_of(rva)
        if sec is None:
            raise PeError("RVA 0x%X is in no section" % rva)
        return sec[3] + rva - sec[1]

    def cstr(self, rva):
        o = self.off(rva)
        return self.data[o:self.data.index(b"\0", o)].decode("latin-1")

    def imports(self):
        """{dll name: [names, or '#ordinal']} in file order."""
        rva, size = self.dirs[1]
        result = {}
        if not rva:
            return result
        d = self.off(rva)
        while True:
            lookup, _, _, name, first = struct.unpack_from("<IIIII", self.data, d)
            if not (lookup or name or first):
                break
            names = []
            t = self.off(lookup or first)
            width = 8 if self.pe32plus else 4
            ordinal_bit = 1 << (63 if self.pe32plus else 31)
            while True:
                v = self.u64(t) if self.pe32plus else self.u32(t)
                if not v:
                    break
                names.append("#%d" % (v & 0xFFFF) if v & ordinal_bit else self.cstr((v & 0x7FFFFFFF) + 2))
                t += width
            result[self.cstr(name)] = names
            d += 20
        return result

    def exports(self):
        rva, size = self.dirs[0]
        if not rva:
            return []
        e = self.off(rva)
        count, names = self.u32(e + 24), self.u32(e + 32)
        return [self.cstr(self.u32(self.off(names) + 4 * i)) for i in range(count)]

    def symbols(self):
        """(name, RVA or None) of every COFF symbol; none when the file has no symbol table."""
        if not self.symtab or not self.nsymbols:
            return
        strings = self.symtab + 18 * self.nsymbols
        i = 0
        while i < self.nsymbols:
            s = self.symtab + 18 * i
            raw = self.data[s:s + 8]
            if raw[:4] == b"\0\0\0\0":
                o = strings + struct.unpack_from("<I", raw, 4)[0]
                name = self.data[o:self.data.index(b"\0", o)].decode("latin-1")
            else:
                name = raw.rstrip(b"\0").decode("latin-1")
            value, secnum = struct.unpack_from("<Ih", self.data, s + 8)
            rva = self.sections[secnum - 1][1] + value if 0 < secnum <= len(self.sections) else None
            yield name, rva
            i += 1 + self.data[s + 17]

    def symbol(self, wanted):
        """RVA of a COFF symbol, or None (also when the file has no symbol table)."""
        return next((rva for name, rva in self.symbols() if name == wanted and rva is not None), None)


def check(pe, kind):
    want = EXPECTED[kind]
    problems = []

    def expect(ok, text):
        if not ok:
            problems.append(text)

    expect(pe.machine == want["machine"], "machine 0x%X, want 0x%X" % (pe.machine, want["machine"]))
    expect(pe.pe32plus == (want["machine"] == AMD64), "optional header magic 0x%X" % pe.magic)
    expect(pe.characteristics & IMAGE_FILE_DLL, "not marked as a DLL")

    if want["entry"] is None:
        expect(pe.entry == 0, "AddressOfEntryPoint 0x%X, want 0 (no entry point)" % pe.entry)
    else:
        sec = pe.section_of(pe.entry) if pe.entry else None
        expect(sec is not None and sec[4] & SCN_MEM_EXECUTE,
               "entry point 0x%X is not in executable code" % pe.entry)
        at = pe.symbol(want["entry"])
        if at is not None:
            expect(pe.entry == at, "entry point 0x%X is not %s (0x%X)" % (pe.entry, want["entry"], at))
    # Nothing would run static constructors: the DLLs link no run-time library.
    ctors = [n for n, _ in pe.symbols() if "_GLOBAL__sub_I" in n]
    expect(not ctors, "static constructors: %s" % ", ".join(ctors))

    imports = pe.imports()
    seen = {dll.lower(): names for dll, names in imports.items()}
    for dll in sorted(set(seen) | set(want["imports"])):
        got, need = seen.get(dll), want["imports"].get(dll)
        if need is None:
            problems.append("imports from %s, which it must not: %s" % (dll, ", ".join(got)))
        elif got is None:
            problems.append("imports nothing from %s, needs %s" % (dll, ", ".join(sorted(need))))
        else:
            extra, missing = set(got) - need, need - set(got)
            expect(not extra, "%s: unexpected imports %s" % (dll, ", ".join(sorted(extra))))
            expect(not missing, "%s: missing imports %s" % (dll, ", ".join(sorted(missing))))
            expect(len(got) == len(set(got)), "%s: an import is listed twice" % dll)

    exports = pe.exports()
    extra, missing = set(exports) - want["exports"], want["exports"] - set(exports)
    expect(not extra, "unexpected exports %s" % ", ".join(sorted(extra)))
    expect(not missing, "missing exports %s" % ", ".join(sorted(missing)))

    marker = want["marker"]
    if marker is not None:
        d = pe.data
        got = d[0x50:0x50 + len(marker)]
        expect(got == marker, "DOS stub marker at 0x50 is %r, want %r" % (got, marker))
        expect(d[0x40:0x40 + len(STUB_CODE)] == STUB_CODE, "DOS stub program changed")
        rest = STUB_TEXT[2 + len(marker):]
        after = d[0x50 + len(marker):0x50 + len(marker) + len(rest)]
        expect(d[0x4E:0x50] == STUB_TEXT[:2] and after == rest,
               "DOS stub text around the marker changed: %r" % d[0x4E:0x50 + len(marker) + len(rest)])
    return problems, imports, exports


def main(argv):
    if len(argv) != 3 or argv[2] not in EXPECTED:
        print(__doc__.strip(), file=sys.stderr)
        return 2
    path, kind = argv[1], argv[2]
    try:
        with open(path, "rb") as f:
            data = f.read()
    except FileNotFoundError:
        print("FAIL %s does not exist (build it with ./run build)" % path)
        return 1
    try:
        pe = Pe(data)
        problems, imports, exports = check(pe, kind)
    except (PeError, struct.error, ValueError, IndexError) as e:
        print("FAIL %s: not a readable PE file: %s" % (path, e))
        return 1
    for dll, names in imports.items():
        print("import %s: %s" % (dll, ", ".join(names)))
    print("exports: %s" % ", ".join(exports))
    print("entry point: 0x%X" % pe.entry)
    if problems:
        for p in problems:
            print("FAIL %s: %s" % (kind, p))
        return 1
    print("OK %s (%s)" % (kind, path))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))

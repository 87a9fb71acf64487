#!/usr/bin/env python3
"""Checks a shipped DLL against the binary interface it must have.

    pecheck.py FILE KIND [--debug DEBUGFILE] [--version X.Y.Z]
                                KIND: tunerplug32, FlashModIa32 or FlashModX64
    pecheck.py --sizes DIR      each DLL of DIR against its size budget

Reads the PE file itself (no tools needed): machine and format, entry point,
the exact import list per DLL, the exact export list, for the update
modules the marker in the DOS stub, the file's size against its budget, and
that it ships stripped: no debug sections, no symbols, a debug link to
DEBUGFILE whose checksum matches (the symbols for the entry-point and
static-constructor checks then come from DEBUGFILE). With --version the
version resource must say X.Y.Z and name the file. Exits 0 when everything
matches, 1 with one line per mismatch or when FILE does not exist.
"""
import os
import struct
import sys
import zlib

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
KIB = 1024
# The size budgets: a shipped DLL larger than this fails its check. The
# plug-in measured 77,331 bytes and each module under 19,000 (-Os, LTO).
EXPECTED = {
    "tunerplug32": dict(machine=I386, entry="_DllMain@12", budget=80 * KIB, description="Item plug-in",
                        imports={"kernel32.dll": KERNEL32_PLUGIN, "korva.dll": {"Register"},
                                 "prym.dll": PRYM_PLUGIN},
                        exports={"main", "mainA", "mainW"}, marker=None),
    "FlashModIa32": dict(machine=I386, entry=None, budget=24 * KIB, description="Firmware-update module",
                         imports={"kernel32.dll": KERNEL32_MODULE, "prym.dll": PRYM_MODULE},
                         exports=MODULE_EXPORTS, marker=b"$ZUVOFIRM$"),
    "FlashModX64": dict(machine=AMD64, entry=None, budget=24 * KIB, description="Firmware-update module",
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
        self.image_base = self.u64(opt + 24) if self.pe32plus else self.u32(opt + 28)
        self.dirs = [struct.unpack_from("<II", data, dirs + 8 * i) for i in range(16)]
        self.sections = []
        for i in range(nsections):
            s = opt + opt_size + 40 * i
            name = data[s:s + 8].rstrip(b"\0").decode("latin-1")
            if name.startswith("/") and name[1:].isdigit():
                # A long name, kept in the string table behind the symbols.
                name = self.string(int(name[1:]))
            vsize, va, raw_size, raw = struct.unpack_from("<IIII", data, s + 8)
            flags = self.u32(s + 36)
            self.sections.append((name, va, max(vsize, raw_size), raw, flags))

    def string(self, offset):
        """An entry of the COFF string table (which follows the symbol table)."""
        o = self.symtab + 18 * self.nsymbols + offset
        return self.data[o:self.data.index(b"\0", o)].decode("latin-1")

    def string_table_size(self):
        if not self.symtab:
            return 0
        return self.u32(self.symtab + 18 * self.nsymbols)

    def section(self, name):
        return next((sec for sec in self.sections if sec[0] == name), None)

    def section_bytes(self, name):
        sec = self.section(name)
        if sec is None or not sec[3]:
            return None
        return self.data[sec[3]:sec[3] + sec[2]]

    def debug_link(self):
        """(file name, CRC-32) of the .gnu_debuglink section, or None."""
        raw = self.section_bytes(".gnu_debuglink")
        if raw is None:
            return None
        end = raw.index(b"\0")
        crc_at = (end + 4) & ~3  # the name, its NUL, padding to 4 bytes
        return raw[:end].decode("latin-1"), struct.unpack_from("<I", raw, crc_at)[0]

    def version_resource(self):
        """(file version, product version, {string name: value}) of the first
        RT_VERSION resource, or None. Versions are (major, minor, patch, build)."""
        rva, size = self.dirs[2]
        if not rva:
            return None
        root = self.off(rva)

        def entries(directory):
            named, ids = struct.unpack_from("<HH", self.data, directory + 12)
            for k in range(named + ids):
                ident, target = struct.unpack_from("<II", self.data, directory + 16 + 8 * k)
                yield ident, target

        def first(target):
            # Down the tree to the first leaf: its data entry.
            while target & 0x80000000:
                target = next(entries(root + (target & 0x7FFFFFFF)))[1]
            data_rva, data_size = struct.unpack_from("<II", self.data, root + target)
            return self.off(data_rva), data_size

        version = next((t for ident, t in entries(root) if ident == 16), None)  # RT_VERSION
        if version is None:
            return None
        at, size = first(version)
        return parse_version_info(self.data[at:at + size])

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


def parse_version_info(blob):
    """VS_VERSIONINFO: the fixed file info and the StringFileInfo strings."""

    def node(at):
        # length, value length, type, key (UTF-16, NUL), padding, value, children
        length, value_length, kind = struct.unpack_from("<HHH", blob, at)
        key_end = at + 6
        while blob[key_end:key_end + 2] != b"\0\0":
            key_end += 2
        key = blob[at + 6:key_end].decode("utf-16-le")
        value = (key_end + 2 + 3) & ~3
        value_bytes = value_length * 2 if kind == 1 else value_length
        children = (value + value_bytes + 3) & ~3
        return key, length, value, value_length, kind, children

    def children(at, length, start):
        end = at + length
        while start < end:
            key, child_length, *_ = node(start)
            if not child_length:
                break
            yield start
            start = (start + child_length + 3) & ~3

    key, length, value, value_length, _, kids = node(0)
    if key != "VS_VERSION_INFO" or value_length < 52:
        raise PeError("version resource: bad VS_VERSION_INFO header")
    signature, _, fms, fls, pms, pls = struct.unpack_from("<IIIIII", blob, value)
    if signature != 0xFEEF04BD:
        raise PeError("version resource: bad VS_FIXEDFILEINFO signature 0x%X" % signature)
    file_version = (fms >> 16, fms & 0xFFFF, fls >> 16, fls & 0xFFFF)
    product_version = (pms >> 16, pms & 0xFFFF, pls >> 16, pls & 0xFFFF)
    strings = {}
    for c in children(0, length, kids):
        ckey, clen, _, _, _, ckids = node(c)
        if ckey != "StringFileInfo":
            continue
        for table in children(c, clen, ckids):
            _, tlen, _, _, _, tkids = node(table)
            for entry in children(table, tlen, tkids):
                ekey, _, evalue, evlen, _, _ = node(entry)
                text = blob[evalue:evalue + 2 * evlen].decode("utf-16-le")
                strings[ekey] = text.rstrip("\0")
    return file_version, product_version, strings


def check_stripped(pe, debug_path):
    """Problems of a shipped DLL that must carry no debug information, and the
    PE file that holds its symbols (the debug file) or None."""
    problems = []
    debug_sections = [sec[0] for sec in pe.sections if sec[0].startswith((".debug", ".zdebug", ".stab"))]
    if debug_sections:
        problems.append("debug sections in the shipped file: %s" % ", ".join(debug_sections))
    if pe.nsymbols:
        problems.append("a symbol table of %d entries in the shipped file" % pe.nsymbols)
    # The string table may hold the long section names (.gnu_debuglink), nothing else.
    if pe.string_table_size() > 4:
        table = pe.data[pe.symtab + 4:pe.symtab + pe.string_table_size()]
        names = {n.decode("latin-1") for n in table.split(b"\0") if n}
        extra = names - {sec[0] for sec in pe.sections}
        if extra:
            problems.append("strings in the COFF string table that name no section: %s" % ", ".join(sorted(extra)))
    link = pe.debug_link()
    if link is None:
        problems.append("no debug link (.gnu_debuglink)")
        return problems, None
    if debug_path is None:
        return problems, None
    name, crc = link
    if name != os.path.basename(debug_path):
        problems.append("debug link names %s, want %s" % (name, os.path.basename(debug_path)))
    try:
        with open(debug_path, "rb") as f:
            debug_data = f.read()
    except FileNotFoundError:
        problems.append("debug file %s does not exist" % debug_path)
        return problems, None
    if zlib.crc32(debug_data) != crc:
        problems.append("debug link checksum 0x%08X, %s has 0x%08X" % (crc, debug_path, zlib.crc32(debug_data)))
    debug = Pe(debug_data)
    if not any(sec[0] == ".debug_info" for sec in debug.sections):
        problems.append("%s holds no .debug_info" % debug_path)
    if not debug.nsymbols:
        problems.append("%s holds no symbols" % debug_path)
    return problems, debug


def check_version(pe, kind, version):
    want = tuple(int(x) for x in version.split(".")) + (0,)
    got = pe.version_resource()
    if got is None:
        return ["no version resource"]
    file_version, product_version, strings = got
    problems = []
    if file_version != want:
        problems.append("file version %s, want %s" % (".".join(map(str, file_version)), ".".join(map(str, want))))
    if product_version != want:
        problems.append("product version %s, want %s" % (".".join(map(str, product_version)),
                                                          ".".join(map(str, want))))
    expected = {"FileVersion": version, "ProductVersion": version, "OriginalFilename": kind + ".dll",
                "InternalName": kind}
    for key, value in expected.items():
        if strings.get(key) != value:
            problems.append("version string %s is %r, want %r" % (key, strings.get(key), value))
    if not strings.get("FileDescription", "").startswith(EXPECTED[kind]["description"]):
        problems.append("version string FileDescription is %r" % strings.get("FileDescription"))
    if not strings.get("ProductName"):
        problems.append("version string ProductName is empty")
    return problems


def check(pe, kind, symbols=None):
    want = EXPECTED[kind]
    problems = []
    symbols = symbols or pe

    def expect(ok, text):
        if not ok:
            problems.append(text)

    expect(len(pe.data) <= want["budget"], "%d bytes, over its budget of %d" % (len(pe.data), want["budget"]))
    expect(pe.machine == want["machine"], "machine 0x%X, want 0x%X" % (pe.machine, want["machine"]))
    expect(pe.pe32plus == (want["machine"] == AMD64), "optional header magic 0x%X" % pe.magic)
    expect(pe.characteristics & IMAGE_FILE_DLL, "not marked as a DLL")

    if want["entry"] is None:
        expect(pe.entry == 0, "AddressOfEntryPoint 0x%X, want 0 (no entry point)" % pe.entry)
    else:
        sec = pe.section_of(pe.entry) if pe.entry else None
        expect(sec is not None and sec[4] & SCN_MEM_EXECUTE,
               "entry point 0x%X is not in executable code" % pe.entry)
        at = symbols.symbol(want["entry"])
        if at is not None:
            expect(pe.entry == at, "entry point 0x%X is not %s (0x%X)" % (pe.entry, want["entry"], at))
    # Nothing would run static constructors: the DLLs link no run-time library.
    ctors = [n for n, _ in symbols.symbols() if "_GLOBAL__sub_I" in n]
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


def sizes(folder):
    """The size table that ./run build prints; 1 when a DLL is over budget."""
    over = 0
    print("%-18s %9s %9s %6s" % ("DLL", "bytes", "budget", "used"))
    for kind, want in EXPECTED.items():
        path = os.path.join(folder, kind + ".dll")
        if not os.path.exists(path):
            print("%-18s %9s %9d" % (kind + ".dll", "missing", want["budget"]))
            continue
        size = os.path.getsize(path)
        flag = "" if size <= want["budget"] else "  OVER BUDGET"
        over |= size > want["budget"]
        print("%-18s %9d %9d %5.1f%%%s" % (kind + ".dll", size, want["budget"], 100.0 * size / want["budget"], flag))
    return 1 if over else 0


def main(argv):
    args = argv[1:]
    if len(args) == 2 and args[0] == "--sizes":
        return sizes(args[1])
    options = {}
    while len(args) > 2 and args[-2] in ("--debug", "--version"):
        options[args[-2]] = args[-1]
        args = args[:-2]
    if len(args) != 2 or args[1] not in EXPECTED:
        print(__doc__.strip(), file=sys.stderr)
        return 2
    path, kind = args
    try:
        with open(path, "rb") as f:
            data = f.read()
    except FileNotFoundError:
        print("FAIL %s does not exist (build it with ./run build)" % path)
        return 1
    try:
        pe = Pe(data)
        problems, debug = check_stripped(pe, options.get("--debug"))
        more, imports, exports = check(pe, kind, debug)
        problems += more
        if "--version" in options:
            problems += check_version(pe, kind, options["--version"])
    except (PeError, struct.error, ValueError, IndexError) as e:
        print("FAIL %s: not a readable PE file: %s" % (path, e))
        return 1
    for dll, names in imports.items():
        print("import %s: %s" % (dll, ", ".join(names)))
    print("exports: %s" % ", ".join(exports))
    print("entry point: 0x%X" % pe.entry)
    print("size: %d bytes (budget %d)" % (len(data), EXPECTED[kind]["budget"]))
    resource = pe.version_resource()
    if resource:
        print("version: file %s, product %s" % (".".join(map(str, resource[0])), ".".join(map(str, resource[1]))))
        for key, value in sorted(resource[2].items()):
            print("  %s: %s" % (key, value))
    if problems:
        for p in problems:
            print("FAIL %s: %s" % (kind, p))
        return 1
    print("OK %s (%s)" % (kind, path))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))

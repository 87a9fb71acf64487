/*
 * Turns a stretch of the simulated board's access log into two sets of counts, the calls measured
 * and the calls the sequences below allow for. TallySince copies the log from a Mark onwards into
 * a Matcher, which parts the item's own accesses from those at a routine's registers and walks the
 * latter through its matching methods. RunPluginPhases takes such tallies while it drives the
 * plug-in through load, read, write and poll on one board; the load comes first because the other
 * phases loop over the items the host holds after it. The remaining functions keep counts as text
 * and compare them.
 */
#include "driver_calls.h"

#include <cstdio>
#include <cstring>
#include <fstream>
#include <set>
#include <sstream>

#include "firmware/acpi.h"
#include "firmware/default_firmware.h"
#include "devices/smbus.h"
#include "platform/discoveries.h"
#include "plugin/chains.h"
#include "plugin/dllmain.h"
#include "refhost.h"

namespace bench {

// Indexed by Kind, so the order must follow the enum. FigureOf writes these names as NAME=COUNT
// words and ReadFigures splits at whitespace, '=' and '#', so a name may contain none of these.
const char* const kKindNames[kKinds] = {"port-reads", "port-writes", "msr-reads", "msr-writes",
                                        "maps",       "unmaps",      "smis",      "mailbox-requests",
                                        "smbus",      "cpuid",       "sleeps",    "waited-ms"};

// Indexed by Routine, in the order of that enum.
const char* const kRoutineNames[kRoutines] = {
    "overclocking-mailbox request", "SMBus byte",          "Super I/O transaction", "hardware-monitor register",
    "global-lock acquire",          "global-lock release", "variable get",          "variable set",
    "one-page physical access",     "SMBus base lookup"};

Tally& Tally::operator+=(const Tally& o) {
    measured += o.measured;
    demanded += o.demanded;
    for (int r = 0; r < kRoutines; ++r) routines[r] += o.routines[r];
    unmatched += o.unmatched;
    return *this;
}

namespace {

using sim::Access;
using sim::Op;

// ---- the registers and values the rules name (our own copy: this checks the
// platform library, it does not share its mistakes) ----
constexpr uint32_t kOcMailboxMsr = 0x150;
// Has two uses: set in a value read it means still busy, set in a value written it marks the write
// as a request.
constexpr uint64_t kOcRunBusy = 1ull << 63;

constexpr uint16_t kSmbStatus = 0x00, kSmbControl = 0x02, kSmbCommand = 0x03, kSmbSlave = 0x04, kSmbData0 = 0x05,
                   kSmbAux = 0x0D, kSmbPorts = 0x20;
constexpr uint16_t kSmbDelayPort = 0xED;
// 0xBF is every bit except 0x40, so the clearing write leaves the in-use bit alone and the
// sequence ends with a write of 0x40 by itself. The start value 0x48 is the byte-data value 0x08
// with 0x40 added.
constexpr uint8_t kSmbInUse = 0x40, kSmbClearAll = 0xBF, kSmbByteData = 0x08, kSmbStart = 0x48;
// The end mask 0x1E is kSmbIntr and kSmbErrors together (0x02 | 0x1C); the done mask also takes
// bit 7.
constexpr uint8_t kSmbDoneMask = 0x9E, kSmbEndMask = 0x1E, kSmbIntr = 0x02, kSmbErrors = 0x1C;
constexpr uint32_t kSmbSemaphoreWaits = 1000, kSmbCompletionPasses = 0x6000, kSmbEndReads = 0x3FFF;
constexpr uint64_t kEcamBase = 0xC0000000, kEcamBusWindow = 0x100000;

constexpr uint16_t kSioIndex = 0x2E, kSioData = 0x2F;
constexpr uint8_t kSioEnter = 0x87, kSioExit = 0xAA, kSioSelect = 0x07;
constexpr uint16_t kHwmIndex = 0x295, kHwmData = 0x296;
constexpr uint8_t kHwmBankSelect = 0x4E;

constexpr uint32_t kGlobalLockEnable = 0x200000;  // in the PM1a dword read
constexpr uint32_t kFacsMapLength = 24;
constexpr uint32_t kMailboxWindow = 0x10000;
constexpr uint8_t kMailboxSmi = 0x90;
constexpr uint32_t kPage = 0x1000;

// The accesses of one stretch that belong to a routine, in log order; every
// other access is the item's own.
class Matcher {
public:
    // Keeps a reference to the log and a copy of the places, so the log must outlive the matcher
    // and stay unchanged while Run works with indexes into it.
    Matcher(const std::vector<Access>& log, const BoardPlaces& places) : a_(log), p_(places) {}

    // Attribution: an access at a register that a ruled routine owns.
    bool Owned(const Access& x) const {
        // An unmap is logged with address 0 and the handle as its value, so it can be attributed
        // only through the handles of owned maps. Run therefore fills owned_handles_ before it
        // asks this about any access.
        switch (x.op) {
        case Op::MsrRead:
        case Op::MsrWrite: return x.addr == kOcMailboxMsr;
        case Op::PortIn:
        case Op::PortOut:
        case Op::Smi: return OwnedPort(uint16_t(x.addr));
        case Op::Map: return OwnedMap(x);
        case Op::Unmap: return owned_handles_.count(x.value) != 0;
        default: return false;
        }
    }

    // Works in three passes: count everything as measured and gather the handles, split the log
    // into owned and other accesses, then match the owned ones. Only the last two add to demanded,
    // so an access that fits no sequence shows up as measured above demanded.
    Tally Run() {
        Tally t;
        for (const Access& x : a_) {
            Count(x, &t.measured);
            // A map logged with handle 0 gives nothing to unmap later and is left out; otherwise
            // every unmap with value 0 would count as owned.
            if (x.op == Op::Map && OwnedMap(x) && x.value) owned_handles_.insert(x.value);
        }
        for (size_t i = 0; i < a_.size(); ++i) {
            if (Owned(a_[i]))
                owned_.push_back(i);
            else
                Count(a_[i], &t.demanded);  // the item's own access
        }
        // Matching sees the owned accesses alone. A sleep or a sensor read that an item makes in
        // the middle of a routine therefore doesn't break the sequence.
        size_t k = 0;
        while (k < owned_.size()) {
            Counts c;
            Routine r;
            size_t n = MatchAt(k, &c, &r);
            // Only one access is given up, and matching starts afresh at the next. A stray access
            // in front of a good sequence costs one unmatched and the sequence is still
            // recognised.
            if (n == 0) {
                ++t.unmatched;
                ++k;
                continue;
            }
            t.demanded += c;
            ++t.routines[r];
            k += n;
        }
        return t;
    }

private:
    bool OwnedPort(uint16_t port) const {
        // A base of 0 means the board has no such device, here and for the ports below. With a
        // base of 0xEFA0 the owned range is 0xEFA0 up to and including 0xEFBF.
        if (p_.smbus_base && port >= p_.smbus_base && port < p_.smbus_base + kSmbPorts) return true;
        if (port == kSmbDelayPort || port == kSioIndex || port == kSioData || port == kHwmIndex || port == kHwmData)
            return true;
        // LockRelease expects exactly these offsets: for a port of 0x1800 they are 0x1800, 0x1802
        // and 0x1830.
        if (p_.pm1a_port && (port == p_.pm1a_port || port == p_.pm1a_port + 2 || port == p_.pm1a_port + 0x30))
            return true;
        return p_.smi_cmd_port && port == p_.smi_cmd_port;
    }
    bool OwnedMap(const Access& x) const {
        // Address and size must both agree. A map of the same address with another length stays
        // the item's own, unless it is a single aligned page, which the last test takes at any
        // address.
        if (x.addr == p_.facs && x.size == kFacsMapLength) return true;
        if (x.addr == p_.mailbox && x.size == kMailboxWindow) return true;
        if (x.addr == kEcamBase && x.size == kEcamBusWindow) return true;
        return x.size == kPage && (x.addr & (kPage - 1)) == 0;
    }

    // One driver call; a request written to the mailbox and a started SMBus
    // transaction are counted as such too.
    void Count(const Access& x, Counts* c) const {
        // Such a write is counted twice on purpose, here as a request and in the switch as an MSR
        // write. The SMBus start below likewise counts as a transaction and as a port write, while
        // the 0x08 written to the same port just before it is a port write only.
        if (x.op == Op::MsrWrite && x.addr == kOcMailboxMsr && (x.value & kOcRunBusy)) ++c->n[kMailboxRequests];
        if (x.op == Op::PortOut && p_.smbus_base && x.addr == uint64_t(p_.smbus_base + kSmbControl) &&
            x.value == kSmbStart)
            ++c->n[kSmbusTransactions];
        switch (x.op) {
        case Op::PortIn: ++c->n[kPortReads]; break;
        case Op::PortOut: ++c->n[kPortWrites]; break;
        case Op::Smi: ++c->n[kSmis]; break;
        case Op::MsrRead: ++c->n[kMsrReads]; break;
        case Op::MsrWrite: ++c->n[kMsrWrites]; break;
        case Op::Map: ++c->n[kMaps]; break;
        case Op::Unmap: ++c->n[kUnmaps]; break;
        case Op::Sleep:
            ++c->n[kSleeps];
            // A sleep carries its milliseconds in size, and 0 is taken as 1. The sum matters for
            // the demanded side only, since TallySince replaces the measured figure with the
            // advance of the clock.
            c->n[kWaitedMs] += x.size ? x.size : 1;
            break;
        default: break;
        }
    }

    // The owned access k positions on, or null past the end.
    const Access* At(size_t k) const { return k < owned_.size() ? &a_[owned_[k]] : nullptr; }
    // False past the end of the owned accesses, so the matching methods can look ahead without
    // checking the length; a log cut off in the middle of a sequence just fails to match.
    bool Is(size_t k, Op op, uint64_t addr) const {
        const Access* x = At(k);
        return x && x->op == op && x->addr == addr;
    }
    bool IsOut(size_t k, uint64_t port, uint64_t value) const {
        return Is(k, Op::PortOut, port) && At(k)->value == value;
    }

    // Returns how many owned accesses the routine starting at k used up, or 0 when none fits. The
    // first access picks the candidate and the method then checks the rest. Variable sets *r
    // itself, as only it can tell a get from a set, hence the empty branch. The one-page test
    // stands last because it accepts any address. When the result is 0, *r may be unset and must
    // not be read.
    size_t MatchAt(size_t k, Counts* c, Routine* r) {
        const Access& x = *At(k);
        size_t n = 0;
        if ((x.op == Op::MsrRead || x.op == Op::MsrWrite) && (n = OcRequest(k, c))) {
            *r = kOcMailboxRequest;
        } else if (p_.smbus_base && Is(k, Op::PortIn, p_.smbus_base + kSmbStatus) && (n = SmbusByte(k, c))) {
            *r = kSmbusByte;
        } else if (IsOut(k, kSioIndex, kSioEnter) && (n = SuperIo(k, c))) {
            *r = kSuperIoTransaction;
        } else if (IsOut(k, kHwmIndex, kHwmBankSelect) && (n = HwmRegister(k, c))) {
            *r = kHwmRegister;
        } else if (p_.pm1a_port && Is(k, Op::PortIn, p_.pm1a_port) && (n = LockAcquire(k, c))) {
            *r = kGlobalLockAcquire;
        } else if (Is(k, Op::Map, p_.facs) && x.size == kFacsMapLength && (n = LockRelease(k, c))) {
            *r = kGlobalLockRelease;
        } else if (Is(k, Op::Map, p_.mailbox) && x.size == kMailboxWindow && (n = Variable(k, c, r))) {
        } else if (Is(k, Op::Map, kEcamBase) && x.size == kEcamBusWindow && (n = MapUnmap(k, c))) {
            *r = kSmbusBaseLookup;
        } else if (x.op == Op::Map && x.size == kPage && (n = MapUnmap(k, c))) {
            *r = kPageAccess;
        }
        return n;
    }

    // WaitOcMailboxIdle: reads while bit 63 is set, each followed by a 1 ms
    // delay, up to 1000; true when it ended idle.
    size_t IdlePolls(size_t k, size_t* polls) const {
        // The result and *polls are the same number, with the idle read that ends the run
        // included: busy, busy, idle gives 3. Zero means that access k is no read of this
        // register.
        size_t n = 0;
        while (n < 1000 && Is(k + n, Op::MsrRead, kOcMailboxMsr)) {
            bool busy = At(k + n)->value & kOcRunBusy;
            ++n;
            // Stopping at the first idle read leaves the reads after it to the caller. OcRequest
            // needs them as the response and the check read, which look just like further polls.
            if (!busy) break;
        }
        *polls = n;
        return n;
    }

    // Idle polls, the request write, idle polls again, the response and its
    // check read 10 ms later.
    size_t OcRequest(size_t k, Counts* c) const {
        // For an idle read, the write, a busy and an idle read, then two more reads, first is 1
        // and second is 2. That gives 1 + 2 + 2 = 5 MSR reads, 1 + 2 + 10 = 13 ms and 6 accesses
        // used.
        size_t first = 0, second = 0;
        IdlePolls(k, &first);
        // The run begins with a write that no idle poll preceded, which the rule doesn't allow.
        if (first == 0) return 0;
        const Access* w = At(k + first);
        // Needs all 1000 reads, the last of them still busy, and no MSR write after them. A run
        // that ended idle on its 1000th read goes on to the normal check.
        if (first == 1000 && (At(k + 999)->value & kOcRunBusy) && !(w && w->op == Op::MsrWrite)) {
            // Stayed busy: no request is written.
            c->n[kMsrReads] += first;
            c->n[kWaitedMs] += first;
            return first;
        }
        if (!w || w->op != Op::MsrWrite || w->addr != kOcMailboxMsr || !(w->value & kOcRunBusy)) return 0;
        size_t at = k + first + 1;
        IdlePolls(at, &second);
        if (second == 0) return 0;
        at += second;
        // Only the presence of the response and check reads is tested, not their values.
        if (!Is(at, Op::MsrRead, kOcMailboxMsr) || !Is(at + 1, Op::MsrRead, kOcMailboxMsr)) return 0;
        c->n[kMsrReads] += first + second + 2;
        c->n[kMsrWrites] += 1;
        c->n[kMailboxRequests] += 1;
        c->n[kWaitedMs] += first + second + 10;
        return first + 1 + second + 2;
    }

    // Follows one byte transfer from the semaphore to its release, choosing the expected next
    // access from the values the board returned. A read that succeeds at once takes 15 accesses, 7
    // port reads and 8 port writes. The counts are kept in locals and added at the end, so a
    // failed match leaves *c as it was.
    size_t SmbusByte(size_t k, Counts* c) const {
        const uint16_t b = p_.smbus_base;
        size_t i = k;
        uint64_t reads = 0, writes = 0, waits = 0;
        // Semaphore: a read that finds it in use waits 1 ms and reads again.
        while (Is(i, Op::PortIn, b + kSmbStatus) && (At(i)->value & kSmbInUse) && waits < kSmbSemaphoreWaits) {
            ++i, ++reads, ++waits;
        }
        // This is the read that found the semaphore free, or the one that follows 1000 waits.
        if (!Is(i, Op::PortIn, b + kSmbStatus)) return 0;
        ++i, ++reads;
        // The value of this second status read isn't tested: it may show 0x40 although the read
        // before it didn't, as in 0x00 followed by 0x40.
        if (!Is(i, Op::PortIn, b + kSmbStatus) || !IsOut(i + 1, b + kSmbStatus, kSmbClearAll)) return 0;
        i += 2, ++reads, ++writes;
        if (!Is(i, Op::PortOut, b + kSmbCommand) || !Is(i + 1, Op::PortOut, b + kSmbSlave)) return 0;
        // Bit 0 of the slave byte gives the direction: 0x41 reads from the device that 0x40 writes
        // to. A write puts its data byte out before the start, a read fetches it after completion.
        const bool read = At(i + 1)->value & 1;
        i += 2, writes += 2;
        if (!read) {
            if (!Is(i, Op::PortOut, b + kSmbData0)) return 0;
            ++i, ++writes;
        }
        if (!IsOut(i, b + kSmbControl, kSmbByteData) || !IsOut(i + 1, b + kSmbControl, kSmbStart)) return 0;
        i += 2, writes += 2;
        uint64_t status = 0;
        // Each pass is a read of the delay port and one of the status. A status of 0x42 ends the
        // loop, because 0x42 & 0x9E is 0x02; 0x41 would ask for another pass.
        for (uint32_t pass = 0; pass < kSmbCompletionPasses; ++pass) {
            if (!Is(i, Op::PortIn, kSmbDelayPort) || !Is(i + 1, Op::PortIn, b + kSmbStatus)) return 0;
            status = At(i + 1)->value;
            i += 2, reads += 2;
            if (status & kSmbDoneMask) break;
        }
        // After 0x42 the data read must follow. After 0x46 the error bit 0x04 is set, and after a
        // timeout kSmbIntr is missing; in both cases a data read would be one too many.
        const bool ok = (status & kSmbIntr) && !(status & kSmbErrors);
        if (read && ok) {
            if (!Is(i, Op::PortIn, b + kSmbData0)) return 0;
            ++i, ++reads;
        }
        // A separate wait with a narrower mask: bit 7 alone ended the loop above but doesn't end
        // this one. At least one status read is required even if the status was already final.
        for (uint32_t n = 0; n < kSmbEndReads; ++n) {
            if (!Is(i, Op::PortIn, b + kSmbStatus)) return 0;
            bool done = At(i)->value & kSmbEndMask;
            ++i, ++reads;
            if (done) break;
        }
        // The closing steps are the same for success and failure: clear the status, read and write
        // back the auxiliary register, then release the semaphore with 0x40.
        if (!IsOut(i, b + kSmbStatus, kSmbClearAll)) return 0;
        ++i, ++writes;
        if (!Is(i, Op::PortIn, b + kSmbAux) || !Is(i + 1, Op::PortOut, b + kSmbAux) ||
            !IsOut(i + 2, b + kSmbStatus, kSmbInUse))
            return 0;
        i += 3, reads += 1, writes += 2;
        c->n[kPortReads] += reads;
        c->n[kPortWrites] += writes;
        c->n[kSmbusTransactions] += 1;
        c->n[kWaitedMs] += waits;
        return i - k;
    }

    // Enter (two keys), then device selects and register accesses (the index
    // written, the data read, written, or read and written back), then exit.
    size_t SuperIo(size_t k, Counts* c) const {
        // MatchAt has already checked the first key, so both keys are in the starting count of 2
        // writes.
        if (!IsOut(k + 1, kSioIndex, kSioEnter)) return 0;
        size_t i = k + 2;
        uint64_t reads = 0, writes = 2;
        // Each pass uses up at least one access and the end of the log fails the tests, so the
        // loop ends even when the exit key never comes. Two keys, one select, one register read
        // and the exit make 6 writes, 1 read and 7 accesses.
        for (;;) {
            if (IsOut(i, kSioIndex, kSioExit)) {
                ++i, ++writes;
                break;
            }
            // Index 0x07 counts as a select only when a data write follows; a read of register
            // 0x07 falls through to the general case below.
            if (IsOut(i, kSioIndex, kSioSelect) && Is(i + 1, Op::PortOut, kSioData)) {
                i += 2, writes += 2;
                continue;
            }
            if (!Is(i, Op::PortOut, kSioIndex)) return 0;
            ++i, ++writes;
            if (Is(i, Op::PortIn, kSioData)) {
                ++i, ++reads;
                if (Is(i, Op::PortOut, kSioData)) ++i, ++writes;  // read-modify-write
            } else if (Is(i, Op::PortOut, kSioData)) {
                ++i, ++writes;
            } else {
                return 0;
            }
        }
        c->n[kPortReads] += reads;
        c->n[kPortWrites] += writes;
        return i - k;
    }

    // Bank select (index, old bank read, index again, new bank), then the
    // register's index and its data read or written.
    size_t HwmRegister(size_t k, Counts* c) const {
        // The first access, the index write of kHwmBankSelect, was checked by MatchAt.
        if (!Is(k + 1, Op::PortIn, kHwmData) || !IsOut(k + 2, kHwmIndex, kHwmBankSelect) ||
            !Is(k + 3, Op::PortOut, kHwmData) || !Is(k + 4, Op::PortOut, kHwmIndex))
            return 0;
        // With an old bank value of 0x83, writing 0x85 passes, since the XOR is 0x06. Writing 0x05
        // fails: the XOR is 0x86, which has bit 7 changed.
        if (((At(k + 3)->value ^ At(k + 1)->value) & 0xF0) != 0) return 0;  // the high bits kept
        // Both forms take 6 accesses. Three index writes and the new bank make 4 writes and the
        // old bank 1 read; the last access adds one to either side.
        if (Is(k + 5, Op::PortIn, kHwmData)) {
            c->n[kPortReads] += 2;
            c->n[kPortWrites] += 4;
        } else if (Is(k + 5, Op::PortOut, kHwmData)) {
            c->n[kPortReads] += 1;
            c->n[kPortWrites] += 5;
        } else {
            return 0;
        }
        return 6;
    }

    // The enable bit polled (a sleep of 1 ms between reads), the FACS mapped,
    // attempts 1 ms apart, the FACS unmapped.
    size_t LockAcquire(size_t k, Counts* c) const {
        size_t i = k;
        uint64_t polls = 0;
        // Only dword reads count as polls. A read of another width ends the loop, and if it comes
        // first the match fails with polls at 0.
        while (Is(i, Op::PortIn, p_.pm1a_port) && At(i)->size == 4) {
            ++polls;
            bool enabled = At(i)->value & kGlobalLockEnable;
            ++i;
            if (enabled) break;
            if (polls == 10000) return 0;  // gave up: no map follows
        }
        // The run of reads must end on one that showed the enable bit, as no map is allowed before
        // that.
        if (polls == 0 || !(At(i - 1)->value & kGlobalLockEnable)) return 0;
        if (!Is(i, Op::Map, p_.facs) || At(i)->size != kFacsMapLength) return 0;
        // The handle ties the unmap to this map; an unmap of some other owned window in this place
        // fails the match. With two polls, the map and the unmap, 4 accesses are used.
        const uint64_t handle = At(i)->value;
        if (!Is(i + 1, Op::Unmap, 0) || At(i + 1)->value != handle) return 0;
        // Each wait is a Sleep(1), which the log holds between these accesses
        // and which counts as such (sleeps, waited-ms).
        c->n[kPortReads] += polls;
        c->n[kMaps] += 1;
        c->n[kUnmaps] += 1;
        return i + 2 - k;
    }

    // The FACS mapped, the waiting party told (three read-modify-writes near
    // the PM1a port) when one asked, the FACS unmapped.
    size_t LockRelease(size_t k, Counts* c) const {
        // An acquire maps the same table, but its match starts at the enable poll and uses up that
        // map too. A FACS map that reaches this method as a first access is therefore taken as a
        // release.
        const uint64_t handle = At(k)->value;
        size_t i = k + 1;
        uint64_t reads = 0, writes = 0;
        // A read at this port means that a waiter is being told, and then all three read and write
        // pairs are required, in this order. The release takes 8 accesses with them and 2 without.
        if (p_.pm1a_port && Is(i, Op::PortIn, p_.pm1a_port + 2)) {
            const uint16_t ports[] = {uint16_t(p_.pm1a_port + 2), p_.pm1a_port, uint16_t(p_.pm1a_port + 0x30)};
            for (uint16_t port : ports) {
                if (!Is(i, Op::PortIn, port) || !Is(i + 1, Op::PortOut, port)) return 0;
                i += 2, ++reads, ++writes;
            }
        }
        if (!Is(i, Op::Unmap, 0) || At(i)->value != handle) return 0;
        c->n[kPortReads] += reads;
        c->n[kPortWrites] += writes;
        c->n[kMaps] += 1;
        c->n[kUnmaps] += 1;
        return i + 1 - k;
    }

    // The request block written through the window, the SMI, and for a get
    // the block read back through the window.
    size_t Variable(size_t k, Counts* c, Routine* r) const {
        // The window opened and closed again with nothing owned in between, under one handle.
        auto window = [this](size_t at) {
            return Is(at, Op::Map, p_.mailbox) && At(at)->size == kMailboxWindow && Is(at + 1, Op::Unmap, 0) &&
                   At(at + 1)->value == At(at)->value;
        };
        // A set keeps the window mapped over its SMI, to read the firmware's
        // answer in the block: map, SMI, unmap.
        if (Is(k, Op::Map, p_.mailbox) && At(k)->size == kMailboxWindow && IsOut(k + 1, p_.smi_cmd_port, kMailboxSmi) &&
            Is(k + 2, Op::Smi, p_.smi_cmd_port) && Is(k + 3, Op::Unmap, 0) && At(k + 3)->value == At(k)->value) {
            c->n[kMaps] += 1;
            c->n[kUnmaps] += 1;
            c->n[kPortWrites] += 1;
            c->n[kSmis] += 1;
            *r = kVariableSet;
            return 4;
        }
        // The other form closes the window before the SMI, so the sequence up to this point is the
        // same for a get and a set.
        if (!window(k) || !IsOut(k + 2, p_.smi_cmd_port, kMailboxSmi) || !Is(k + 3, Op::Smi, p_.smi_cmd_port)) return 0;
        // A read-back is the window again not followed by an SMI of its own.
        const bool get = window(k + 4) && !IsOut(k + 6, p_.smi_cmd_port, kMailboxSmi);
        // A window after the SMI may be the read-back of a get or the request block of the next
        // call. In window, SMI, window, SMI the first four accesses are a set and the next match
        // starts at the second window; in window, SMI, window with no further SMI all six are one
        // get.
        c->n[kMaps] += get ? 2 : 1;
        c->n[kUnmaps] += get ? 2 : 1;
        c->n[kPortWrites] += 1;
        c->n[kSmis] += 1;
        *r = get ? kVariableGet : kVariableSet;
        return get ? 6 : 4;
    }

    // Shared by the page access and the SMBus base lookup; MatchAt has checked the address and
    // size. A map that returned handle 0 doesn't match.
    size_t MapUnmap(size_t k, Counts* c) const {
        if (!At(k)->value || !Is(k + 1, Op::Unmap, 0) || At(k + 1)->value != At(k)->value) return 0;
        c->n[kMaps] += 1;
        c->n[kUnmaps] += 1;
        return 2;
    }

    const std::vector<Access>& a_;
    BoardPlaces p_;
    // Handles of all owned maps in the stretch, complete before the first call of Owned.
    std::set<uint64_t> owned_handles_;
    // Indexes into a_, ascending; the k of the matching methods is a position in this list, not in
    // the log.
    std::vector<size_t> owned_;
};

}  // namespace

// A device the board lacks leaves its fields at 0, which the matcher reads as absent for the
// ports.
BoardPlaces PlacesOf(sim::Board& board) {
    BoardPlaces p;
    if (sim::SmbusHost* smbus = sim::FindSmbus(board)) p.smbus_base = smbus->base();
    if (sim::AcpiModel* acpi = sim::FindAcpi(board)) {
        p.pm1a_port = acpi->pm1a_port();
        p.smi_cmd_port = acpi->smi_cmd_port();
        p.facs = acpi->facs_address();
        p.mailbox = acpi->mailbox_address();
    }
    return p;
}

// The log position is an index, so a mark holds only as long as the log isn't cleared or shortened
// after it.
Mark MarkOf(const sim::Board& board) { return Mark{board.log.size(), board.cpuid_calls, board.now_ms}; }

Tally TallySince(const sim::Board& board, const Mark& from, const BoardPlaces& places) {
    // Takes the entries added since the mark; a default Mark takes the whole log. The copy is a
    // named local because the Matcher refers to it.
    std::vector<Access> slice(board.log.begin() + long(from.log), board.log.end());
    Tally t = Matcher(slice, places).Run();
    // CPUID calls aren't in the log, so they come from the board's counter. Adding them to both
    // sides means they can't show as an excess.
    const uint64_t cpuid = board.cpuid_calls - from.cpuid;
    t.measured.n[kCpuid] += cpuid;
    t.demanded.n[kCpuid] += cpuid;  // the item's own
    // Time: the clock's advance, against the waits the rules prescribe (the
    // sleeps counted as the item's own above, the matched routines' delays).
    t.measured.n[kWaitedMs] = board.now_ms - from.now_ms;
    return t;
}

namespace {

Phase NewPhase(const char* key, const char* name) {
    Phase p;
    p.key = key;
    p.name = name;
    return p;
}

}  // namespace

std::vector<Phase> RunPluginPhases() {
    sim::Board& board = sim::ResetBoard();
    ResetPlatformDiscoveries();
    RefHostReset();
    PluginResetForTest();
    sim::InstallDefaultFirmware(board);
    // Taken once, after the firmware is installed, and used for every phase, as all of them run on
    // this board.
    const BoardPlaces places = PlacesOf(board);
    std::vector<Phase> phases;

    Phase load = NewPhase("load", "plug-in load");
    // The mark follows the setup, so accesses made by the resets and the firmware installation
    // aren't charged to the load.
    Mark m = MarkOf(board);
    DllMain(nullptr, DLL_REASON_PROCESS_ATTACH, nullptr);
    load.tally = TallySince(board, m, places);
    load.items = RefHostCount();
    phases.push_back(load);

    // Buffer items get a buffer as large as any of them takes.
    static uint8_t buffer[512];
    // Status starts as invalid, so a call that leaves it untouched isn't counted as accepted. All
    // statuses share one buffer, which is how the write loop passes on what its read put there.
    auto status_for = [](int32_t value, uint32_t operation) {
        ITEM_STATUS s{};
        s.Status = ITEM_STATUS_INVALID;
        s.value = value;
        s.operation = operation;
        s.BufferSize = sizeof buffer;
        s.Buffer = buffer;
        return s;
    };
    auto id_of = [](uint32_t i) {
        ITEM_INFO info{};
        RefHostInfo(i, &info);
        return info.Id;
    };
    // One item access, tallied into its phase and kept per item.
    auto account = [&](Phase* phase, uint32_t i, ITEM_STATUS* s, int (*call)(uint32_t, ITEM_STATUS*)) {
        // The id is looked up after the tally is taken, so that lookup isn't charged to the item.
        // Counting items is left to the loops, since a write counts only when it was accepted.
        const Mark one = MarkOf(board);
        call(i, s);
        const Tally t = TallySince(board, one, places);
        phase->tally += t;
        phase->per_item.push_back({id_of(i), t});
    };
    Phase read = NewPhase("read", "read of every item");
    for (uint32_t i = 0; i < RefHostCount(); ++i) {
        std::memset(buffer, 0, sizeof buffer);
        ITEM_STATUS s = status_for(0, 0);
        account(&read, i, &s, RefHostRead);
        ++read.items;
    }
    phases.push_back(read);

    Phase write = NewPhase("write", "write of every writable item");
    for (uint32_t i = 0; i < RefHostCount(); ++i) {
        // The value and the buffer as a read leaves them: the same setting back.
        std::memset(buffer, 0, sizeof buffer);
        ITEM_STATUS r = status_for(0, 0);
        // Called directly and not through account, so the accesses of this preparing read stay out
        // of the write phase.
        RefHostRead(i, &r);
        ITEM_STATUS s = status_for(r.value, ITEM_OP_STORE | ITEM_OP_APPLY);
        account(&write, i, &s, RefHostWrite);
        // The default flag may come with an accepted value and is masked off first. An item that
        // refuses the write isn't counted, but its tally stays in the phase.
        if ((s.Status & ~ITEM_STATUS_DEFAULT) == ITEM_STATUS_OK) ++write.items;
    }
    phases.push_back(write);

    Phase poll = NewPhase("poll", "monitoring poll (group 0x06)");
    for (uint32_t i = 0; i < RefHostCount(); ++i) {
        const uint32_t id = id_of(i);
        // The group is the top byte of the id: 0x06000010 >> 24 is 0x06. The group's header is not
        // a reading and is skipped.
        if (id >> 24 != 0x06 || id == ITEM_GROUP_HEADER_ID(0x06)) continue;
        ITEM_STATUS s = status_for(0, 0);
        account(&poll, i, &s, RefHostRead);
        ++poll.items;
    }
    phases.push_back(poll);
    return phases;
}

// The line "load maps=3 smis=1 # note" becomes the key "load" with two pairs. Repeated keys are
// all kept, in file order.
Figures ReadFigures(const std::string& path) {
    Figures out;
    std::ifstream in(path);
    std::string line;
    while (std::getline(in, line)) {
        // Without a '#', find returns npos and substr keeps the whole line.
        line = line.substr(0, line.find('#'));
        std::istringstream words(line);
        std::string key, pair;
        if (!(words >> key)) continue;
        Figure f;
        while (words >> pair) {
            size_t eq = pair.find('=');
            // Skips a word with no '=' or with nothing after it. Any other text after '=' must
            // start with a number, because stoull throws if it doesn't.
            if (eq == std::string::npos || eq + 1 == pair.size()) continue;
            f.emplace_back(pair.substr(0, eq), std::stoull(pair.substr(eq + 1)));
        }
        out.emplace_back(key, f);
    }
    return out;
}

// The heading is written as it stands, so it must bring its own '#' and line end to be skipped by
// ReadFigures. A file that can't be opened gives false.
bool WriteFigures(const std::string& path, const Figures& figures, const std::string& heading) {
    std::ofstream out(path);
    out << heading;
    for (const auto& f : figures) {
        out << f.first;
        for (const auto& v : f.second) out << ' ' << v.first << '=' << v.second;
        out << '\n';
    }
    return bool(out);
}

// The pointer leads into figures, which must outlive it and stay unchanged. With repeated entries
// the first one wins.
const uint64_t* FindFigure(const Figures& figures, const std::string& key, const std::string& name) {
    for (const auto& f : figures)
        if (f.first == key)
            for (const auto& v : f.second)
                if (v.first == name) return &v.second;
    return nullptr;
}

// Takes the null of FindFigure directly. The subtraction is signed so that a drop comes out
// negative: 8 against 5 gives "+3", 4 against 5 gives "-1".
std::string ChangeAgainst(uint64_t now, const uint64_t* kept) {
    if (!kept) return "new";
    long long d = (long long)now - (long long)*kept;
    if (d == 0) return "=";
    char text[32];
    std::snprintf(text, sizeof text, "%+lld", d);
    return text;
}

// Kinds with a count of 0 are written too, so a later comparison finds a kept value for them and
// doesn't report "new".
Figure FigureOf(const Counts& counts) {
    Figure f;
    for (int k = 0; k < kKinds; ++k) f.emplace_back(kKindNames[k], counts.n[k]);
    return f;
}

}  // namespace bench

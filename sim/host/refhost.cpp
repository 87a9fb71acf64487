// The reference host's registry of items.
#include "refhost.h"

#include <cstring>
#include <vector>

namespace {

// Built on first use, so Register also works when called while other static objects are still
// being constructed.
std::vector<RefHostEntry>& entries() {
    static std::vector<RefHostEntry> e;
    return e;
}

// The pointer holds only until the next Register or reset, since the list may move.
const RefHostEntry* At(uint32_t i) { return i < entries().size() ? &entries()[i] : nullptr; }

RefHostObserver g_observer = nullptr;

bool g_probe = false;
std::vector<RefHostProbe>& probes() {
    static std::vector<RefHostProbe> p;
    return p;
}

// The probe's buffer: larger than any item's table or list.
constexpr uint32_t kProbeBufferSize = 1024;

// Takes the entry by value: the copy stays valid even if a callback registers another item and the
// list is reallocated.
void Probe(RefHostEntry e) {
    static uint8_t buffer[kProbeBufferSize];
    ITEM_INFO info;
    std::memset(&info, 0, sizeof info);
    e.info(&info);
    ITEM_STATUS s;
    std::memset(&s, 0, sizeof s);
    std::memset(buffer, 0, sizeof buffer);
    s.Buffer = buffer;
    s.BufferSize = sizeof buffer;
    e.read(&s);
    // The read status is saved now because the write callback works on the same record and may
    // overwrite it.
    RefHostProbe seen = {info.Id, s.Status, 0};
    // The record is not cleared between the calls; only the operation and the buffer's content,
    // address and size are set again, in case the read changed them.
    s.operation = 0;
    std::memset(buffer, 0xFF, sizeof buffer);
    s.Buffer = buffer;
    s.BufferSize = sizeof buffer;
    e.write(&s);
    seen.write_status = s.Status;
    probes().push_back(seen);
}

}  // namespace

extern "C" {

REFHOST_API uint32_t ITEM_STDCALL Register(ItemCallback info, ItemCallback read, ItemCallback write) {
    entries().push_back({info, read, write});
    // The observer runs before the probe, so it is told of the item before any probe callback of
    // that item is called.
    if (g_observer) g_observer(uint32_t(entries().size() - 1));
    if (g_probe) Probe(entries().back());
    return 1;
}

REFHOST_API void RefHostReset(void) {
    entries().clear();
    g_observer = nullptr;
    g_probe = false;
    probes().clear();
}

REFHOST_API void RefHostSetProbeOnRegister(int on) { g_probe = on != 0; }

REFHOST_API uint32_t RefHostProbeCount(void) { return uint32_t(probes().size()); }

REFHOST_API int RefHostProbeAt(uint32_t i, RefHostProbe* out) {
    if (i >= probes().size()) return 0;
    *out = probes()[i];
    return 1;
}

REFHOST_API void RefHostSetObserver(RefHostObserver observer) { g_observer = observer; }

REFHOST_API uint32_t RefHostCount(void) { return uint32_t(entries().size()); }

REFHOST_API int RefHostEntryAt(uint32_t i, RefHostEntry* out) {
    const RefHostEntry* e = At(i);
    if (!e) return 0;
    *out = *e;
    return 1;
}

REFHOST_API int32_t RefHostFind(uint32_t id) {
    // Ids are not stored at registration, so each search calls the info callbacks in order up to
    // the first match.
    for (uint32_t i = 0; i < entries().size(); ++i) {
        ITEM_INFO info;
        // Cleared on each turn so that an id left by the previous item cannot match.
        std::memset(&info, 0, sizeof info);
        entries()[i].info(&info);
        if (info.Id == id) return int32_t(i);
    }
    return -1;
}

REFHOST_API int RefHostInfo(uint32_t i, ITEM_INFO* out) {
    const RefHostEntry* e = At(i);
    if (!e) return 0;
    e->info(out);
    return 1;
}

REFHOST_API int RefHostRead(uint32_t i, ITEM_STATUS* status) {
    const RefHostEntry* e = At(i);
    if (!e) return 0;
    e->read(status);
    return 1;
}

REFHOST_API int RefHostWrite(uint32_t i, ITEM_STATUS* status) {
    const RefHostEntry* e = At(i);
    if (!e) return 0;
    e->write(status);
    return 1;
}

}  // extern "C"

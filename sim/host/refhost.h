// The reference host: a stand-in for KORVA.dll, the library that loads the
// item plug-in. Register records each item's three callbacks in call order;
// the helpers below call them the way a host does. Natively this is a static
// library under the plug-in; for the Windows end-to-end tests it is built as
// KORVA.dll, with Register exported by plain name (stdcall) and the helpers
// as cdecl exports.
#pragma once

#include <stdint.h>

#include "plugin/item_types.h"

#if defined(_WIN32) && defined(REFHOST_BUILDING_DLL)
#define REFHOST_API __declspec(dllexport)
#elif defined(_WIN32)
#define REFHOST_API __declspec(dllimport)
#else
#define REFHOST_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

// One recorded Register call.
struct RefHostEntry {
    ItemCallback info;
    ItemCallback read;
    ItemCallback write;
};

// Forgets every registration (and the observer below).
REFHOST_API void RefHostReset(void);
// Called inside every Register, after the registration was recorded and
// before Register returns, with its index: lets a test see what the plug-in
// had done by the time it registered an item. Null: none.
typedef void (*RefHostObserver)(uint32_t index);
REFHOST_API void RefHostSetObserver(RefHostObserver observer);
// The probing host: while on, every Register calls the new item's info, read
// and write callbacks before it returns, as a host may from that moment on
// (the items built after it do not exist yet). The read record asks for value
// 0 with a zeroed 1024-byte Buffer; the write record is what the read left,
// with operation 0 (neither store nor apply) and a Buffer of 0xFF bytes (a
// word list that ends at once). Off after RefHostReset.
REFHOST_API void RefHostSetProbeOnRegister(int on);
// What the probe saw of one registration.
struct RefHostProbe {
    uint32_t id;           // from the info call
    int32_t read_status;   // Status after the read callback
    int32_t write_status;  // Status after the write callback
};
// Registrations probed so far, and the i-th (0-based; false when none).
REFHOST_API uint32_t RefHostProbeCount(void);
REFHOST_API int RefHostProbeAt(uint32_t i, struct RefHostProbe* out);
// Register calls recorded so far.
REFHOST_API uint32_t RefHostCount(void);
// The i-th registration (0-based); false when there is none.
REFHOST_API int RefHostEntryAt(uint32_t i, struct RefHostEntry* out);
// Index of the first registration whose info carries id, or -1.
REFHOST_API int32_t RefHostFind(uint32_t id);

// Call the i-th item's callbacks. The info call fills the item's descriptor;
// read and write pass status as the host's record. Each returns false when
// there is no such item.
REFHOST_API int RefHostInfo(uint32_t i, ITEM_INFO* out);
REFHOST_API int RefHostRead(uint32_t i, ITEM_STATUS* status);
REFHOST_API int RefHostWrite(uint32_t i, ITEM_STATUS* status);

#ifdef __cplusplus
}
#endif

// The item base classes. Virtual operations in fixed slot order:
//   C_ITEM          0 GetInfo, 1 GetItem, 2 SetItem
//   C_CACHED_ITEM   ... 3 ReadRaw, 4 WriteRaw, 5 FieldValue
// Objects live in the arena (plugin/arena.h) and are never destroyed, so the
// classes have no destructors.
#pragma once

#include "plugin/item_types.h"

class C_ITEM {
public:
    explicit C_ITEM(const ITEM_INFO& info);
    // Copies the 40-byte descriptor to out. No class overrides it.
    virtual void GetInfo(ITEM_INFO* out);
    // Defaults: Status = ITEM_STATUS_UNSUPPORTED.
    virtual void GetItem(ITEM_STATUS* status);
    virtual void SetItem(ITEM_STATUS* status);

protected:
    // Whether value is an index of the descriptor's range 0 .. Count - 1; an
    // item without a range (Count 0) takes any value.
    bool IndexInRange(int32_t value) const { return info.Count <= 0 || uint32_t(value) < uint32_t(info.Count); }

    ITEM_INFO info;
};

// An item that reads its descriptor's Value and cannot be written.
class C_CONST_ITEM : public C_ITEM {
public:
    explicit C_CONST_ITEM(const ITEM_INFO& info);
    void GetItem(ITEM_STATUS* status) override;
};

// An item over a backing store reached through ReadRaw/WriteRaw, with a value
// cache that is filled on the first read or store and never invalidated.
// A storing SetItem refuses an index outside the descriptor's range
// (ITEM_STATUS_FAILED, nothing stored), and one that the backing store did not
// take answers ITEM_STATUS_FAILED with the cache left as it was; a store that
// was taken caches what the store now holds (FieldValue).
class C_CACHED_ITEM : public C_ITEM {
public:
    explicit C_CACHED_ITEM(const ITEM_INFO& info);
    void GetItem(ITEM_STATUS* status) override;
    void SetItem(ITEM_STATUS* status) override;
    // Backing store access; the defaults read -1 and write nothing. WriteRaw
    // answers 0 when the store took the value, else a platform error code.
    virtual void ReadRaw(int32_t* out);
    virtual uint32_t WriteRaw(int32_t value);
    // What ReadRaw gives back once WriteRaw(value) has stored it; the default
    // is value itself.
    virtual int32_t FieldValue(int32_t value);

protected:
    // Last value read from or written to the store; -1 = not read yet.
    int32_t cache;
};

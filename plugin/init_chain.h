// Init chains: the tables from which DllMain builds every item and support
// object, and the machinery that turns one table row into a built, stored and
// (unless internal) registered object.
//
// A chain is a constant array of ItemStep rows ending in PLUGIN_CHAIN_END. Its
// head yields the first step; each step does its work and yields the next;
// the end row yields none. A group adds an item by adding one row to its
// chain, in registration order, and declaring the item's variable:
//
//   C_GENERAL_ITEM* ItemFlag;                       // the item's own variable
//   constexpr ItemStep kChainGeneral[] = {
//       PLUGIN_ITEM(ItemFlag, C_GENERAL_ITEM,        // variable, class
//                   ItemDesc(0x00060001).Name("Item flag").Flags(ITEM_FLAG_FIXED),
//                   64),                            // further constructor arguments
//       PLUGIN_SUPPORT(SomeSetting, C_NVRAM_ITEM, 0x03FF0001, ...),
//       PLUGIN_CHAIN_END,
//   };
//
// Each registered row carries the item's three host callbacks, produced by
// one template over the address of the item's variable. The rows are constant
// data (no static constructors): the DLL links no run-time library.
#pragma once

#include <new>

#include "plugin/item.h"

// The constant words of a descriptor, written as in the group tables; words
// not given are 0.
class ItemDesc {
public:
    constexpr explicit ItemDesc(uint32_t id) : info_{id, nullptr, 0, 0, 0, 0, 0, nullptr, 0, 0} {}
    constexpr ItemDesc Name(const char* name) const {
        ItemDesc d = *this;
        d.info_.Name = name;
        return d;
    }
    constexpr ItemDesc Flags(uint32_t flags) const {
        ItemDesc d = *this;
        d.info_.Flags = flags;
        return d;
    }
    constexpr ItemDesc Value(int32_t value) const {
        ItemDesc d = *this;
        d.info_.Value = value;
        return d;
    }
    constexpr ItemDesc Min(int32_t min) const {
        ItemDesc d = *this;
        d.info_.Min = min;
        return d;
    }
    constexpr ItemDesc Step(int32_t step) const {
        ItemDesc d = *this;
        d.info_.Step = step;
        return d;
    }
    constexpr ItemDesc Count(int32_t count) const {
        ItemDesc d = *this;
        d.info_.Count = count;
        return d;
    }
    constexpr ItemDesc Options(const char* const* options) const {
        ItemDesc d = *this;
        d.info_.Options = options;
        return d;
    }
    constexpr ItemDesc Low(int32_t low) const {
        ItemDesc d = *this;
        d.info_.Low = low;
        return d;
    }
    constexpr ItemDesc High(int32_t high) const {
        ItemDesc d = *this;
        d.info_.High = high;
        return d;
    }
    constexpr const ITEM_INFO& info() const { return info_; }

private:
    ITEM_INFO info_;
};

enum class StepKind : uint32_t {
    End,      // no step: the chain is over
    Item,     // build, store, register (or keep internal)
    Support,  // build and store only
};

struct ItemStep {
    StepKind kind;
    ITEM_INFO info;  // the constant words; for a support object only the Id
    uint32_t size;   // bytes of the object's class
    // Runs the class constructor on memory, stores the object in its variable
    // and returns it.
    C_ITEM* (*build)(void* memory, const ITEM_INFO& info);
    ItemCallback info_callback;
    ItemCallback read_callback;
    ItemCallback write_callback;
#ifdef PLUGIN_TEST_HOOKS
    void (*forget)();  // sets the variable back to null
#endif
};

// The read and write wrappers: preset Status to ITEM_STATUS_INVALID, run the
// item, and trace when the item left it so.
void ReadWrapper(C_ITEM* item, ITEM_STATUS* status);
void WriteWrapper(C_ITEM* item, ITEM_STATUS* status);

// The three host callbacks of the item whose variable is *Variable.
template <auto Variable>
struct ItemCallbacks {
    static void ITEM_CDECL Info(void* out) { (*Variable)->GetInfo(static_cast<ITEM_INFO*>(out)); }
    static void ITEM_CDECL Read(void* status) { ReadWrapper(*Variable, static_cast<ITEM_STATUS*>(status)); }
    static void ITEM_CDECL Write(void* status) { WriteWrapper(*Variable, static_cast<ITEM_STATUS*>(status)); }
};

// The first step of a chain, or null for a chain without steps.
const ItemStep* ChainHead(const ItemStep* chain);
// Runs one step and yields the next, or null after the last.
const ItemStep* RunStep(const ItemStep* step);
// Runs every step of a chain in order.
void RunChain(const ItemStep* chain);

#ifdef PLUGIN_TEST_HOOKS
#define PLUGIN_STEP_FORGET(var) , [] { var = nullptr; }
#else
#define PLUGIN_STEP_FORGET(var)
#endif

#define PLUGIN_STEP_BUILD(var, Class, ...)                       \
    [](void* memory, const ITEM_INFO& info) -> C_ITEM* {         \
        Class* object = new (memory) Class(info, ##__VA_ARGS__); \
        var = object;                                            \
        return object;                                           \
    }

// An item: traced, built, stored in var, then registered with the host or,
// when its constructor set ITEM_FLAG_INTERNAL, kept internal.
#define PLUGIN_ITEM(var, Class, desc, ...)                                                          \
    ItemStep {                                                                                      \
        StepKind::Item, (desc).info(), sizeof(Class), PLUGIN_STEP_BUILD(var, Class, ##__VA_ARGS__), \
            &ItemCallbacks<&var>::Info, &ItemCallbacks<&var>::Read,                                 \
            &ItemCallbacks<&var>::Write PLUGIN_STEP_FORGET(var)                                     \
    }

// A support object: built and stored in var; never traced or registered.
#define PLUGIN_SUPPORT(var, Class, id, ...)                                                                           \
    ItemStep {                                                                                                        \
        StepKind::Support, ItemDesc(id).info(), sizeof(Class), PLUGIN_STEP_BUILD(var, Class, ##__VA_ARGS__), nullptr, \
            nullptr, nullptr PLUGIN_STEP_FORGET(var)                                                                  \
    }

// A group's header item 0xGG0600A0: no name, Flags ITEM_FLAG_FIXED, GetItem
// returns value.
#define PLUGIN_GROUP_HEADER(var, group, value) \
    PLUGIN_ITEM(var, C_CONST_ITEM, ItemDesc(ITEM_GROUP_HEADER_ID(group)).Flags(ITEM_FLAG_FIXED).Value(value))

#ifdef PLUGIN_TEST_HOOKS
#define PLUGIN_CHAIN_END \
    ItemStep { StepKind::End, ItemDesc(0).info(), 0, nullptr, nullptr, nullptr, nullptr, nullptr }
#else
#define PLUGIN_CHAIN_END \
    ItemStep { StepKind::End, ItemDesc(0).info(), 0, nullptr, nullptr, nullptr, nullptr }
#endif

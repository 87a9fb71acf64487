#include "plugin/init_chain.h"

#include "platform/trace.h"
#include "plugin/arena.h"
#include "plugin/host.h"

// ---- read and write wrappers -------------------------------------------------

namespace {

void TraceInvalidStatus(C_ITEM* item, const char* format) {
    ITEM_INFO info;
    item->GetInfo(&info);
    Trace(format, info.Id);
}

}  // namespace

void ReadWrapper(C_ITEM* item, ITEM_STATUS* status) {
    status->Status = ITEM_STATUS_INVALID;
    item->GetItem(status);
    if (status->Status == ITEM_STATUS_INVALID)
        TraceInvalidStatus(item, "item %08X GetItem function return invalid status\n");
}

void WriteWrapper(C_ITEM* item, ITEM_STATUS* status) {
    status->Status = ITEM_STATUS_INVALID;
    item->SetItem(status);
    if (status->Status == ITEM_STATUS_INVALID)
        TraceInvalidStatus(item, "item %08X SetItem function return invalid status\n");
}

// ---- steps -----------------------------------------------------------------

namespace {

// Steps 3 to 5 of both kinds: arena memory, constructor, variable. Null when
// the arena cannot supply the object; the step is then skipped (and traced),
// so that a later request can never run a constructor on null memory.
C_ITEM* Build(const ItemStep& step, const ITEM_INFO& info) {
    void* memory = ArenaAllocate(step.size);
    if (!memory) {
        Trace("item %08X not created\n", info.Id);
        return nullptr;
    }
    return step.build(memory, info);
}

void RunItemStep(const ItemStep& step) {
    ITEM_INFO info = step.info;
    Trace("to initialize item %08X\n", step.info.Id);
    C_ITEM* item = Build(step, info);
    if (!item) return;
    // The constructor may have changed its own copy (Flags above all).
    item->GetInfo(&info);
    if (info.Flags & ITEM_FLAG_INTERNAL) {
        Trace("register internal item %08X\n", step.info.Id);
    } else {
        Trace("register item %08X\n", step.info.Id);
        Register(step.info_callback, step.read_callback, step.write_callback);
    }
}

void RunSupportStep(const ItemStep& step) {
    ITEM_INFO info = ItemDesc(step.info.Id).info();
    Build(step, info);
}

}  // namespace

const ItemStep* ChainHead(const ItemStep* chain) { return chain->kind == StepKind::End ? nullptr : chain; }

const ItemStep* RunStep(const ItemStep* step) {
    if (step->kind == StepKind::Item)
        RunItemStep(*step);
    else
        RunSupportStep(*step);
    return ChainHead(step + 1);
}

void RunChain(const ItemStep* chain) {
    for (const ItemStep* step = ChainHead(chain); step; step = RunStep(step)) {}
}

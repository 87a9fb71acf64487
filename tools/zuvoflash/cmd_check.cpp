// check CAPSULE: the validation pass.
#include <cstdio>

#include "flashmod/module_state.h"
#include "tools/zuvoflash/zuvoflash.h"

namespace zuvoflash {

namespace {

// The utility's own look at the capsule: whose image it holds.
int CheckIdentity(Session& s, const std::string& path, const tools::Identity& id) {
    std::printf("capsule:           %s\n", tools::IdentityText(id).c_str());
    s.doc()["capsule"] = IdentityJson(id);
    // An empty list means the capsule matches this board. Otherwise --force decides between a note
    // with kExitOk and a refusal with kExitOtherBoard.
    std::vector<std::string> differences = tools::IdentityDifferences(id);
    if (differences.empty()) return kExitOk;
    std::string what;
    // Joins with a comma between entries only: "a" and "b" become "a, b", and a single entry stays
    // bare.
    for (const std::string& d : differences) what += (what.empty() ? "" : ", ") + d;
    if (s.options().force) {
        std::printf("note: %s is not for this board (%s); --force passes it to the module\n", path.c_str(),
                    what.c_str());
        return kExitOk;
    }
    std::fprintf(stderr,
                 "zuvoflash: %s is a capsule for another board: %s; refused (--force passes it to the "
                 "module anyway)\n",
                 path.c_str(), what.c_str());
    return kExitOtherBoard;
}

}  // namespace

// The caller may pass null for total when it has no use for the count, as CmdCheck does. It is set
// only when validation succeeds, so CmdUpdate must look at the return code before using it.
int RunValidation(Session& s, const std::string& path, uint32_t* total) {
    ModuleApi& m = s.module();
    std::printf("validating %s (caller 0x%04X, flags 0x%08X)\n", path.c_str(), s.options().caller, s.options().flags);
    s.ClearMessage();
    uint32_t status = m.check_bios_image(s.capsule().data(), s.Callback(), s.options().flags);
    s.Report("validation", status);
    // The status is recorded before the failure return below, so a refused capsule leaves its
    // reason in the JSON too.
    s.doc()["validation"] = StatusJson(status);
    if (status == flashmod::ERR_NO_IDENTITY) s.ExplainNoIdentity();
    if (status == flashmod::ERR_PARTIAL_PRECHECK) s.ExplainPartialPrecheck();
    if (status != 0) return kExitModule;
    std::printf("blocks to process: %u\n", *m.block_count);
    s.doc()["blocks"] = *m.block_count;
    if (total) *total = *m.block_count;
    return kExitOk;
}

// Reads the capsule and checks whose it is; used by check and update.
int PrepareCapsule(Session& s, const std::string& path) {
    tools::Identity id;
    // The order matters: LoadCapsule fills the id that CheckIdentity compares, and RunValidation
    // later hands the loaded capsule to the module.
    if (int rc = s.LoadCapsule(path, &id)) return rc;
    if (int rc = CheckIdentity(s, path, id)) return rc;
    return s.VersionOk() ? kExitOk : kExitModule;
}

int CmdCheck(Session& s, const std::string& path) {
    if (int rc = PrepareCapsule(s, path)) return rc;
    Journal j;
    std::string error;
    // An unfinished update is only reported here; the capsule is validated all the same, since a
    // check does not install anything.
    if (ReadJournal(s.board_file(), &j, &error)) {
        SayUnfinished(s, j);
        s.doc()["journal"] = JournalJson(j);
    }
    return RunValidation(s, path, nullptr);
}

}  // namespace zuvoflash

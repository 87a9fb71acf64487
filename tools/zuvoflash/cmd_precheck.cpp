// precheck: the platform pre-checks 1 to 3.
#include <cstdio>

#include "tools/zuvoflash/zuvoflash.h"

namespace zuvoflash {

// Kind 1 failing stops an update only when asked for directly; its BitLocker
// notice is shown either way.
int RunPrechecks(Session& s, bool standalone) {
    ModuleApi& m = s.module();
    int32_t result = 0;
    s.ClearMessage();
    uint32_t s1 = m.pre_check(1, &result);
    // The message is copied before kinds 2 and 3 run, so that it belongs to kind 1 alone even if a
    // later call sets another.
    std::string message = s.Message();
    if (s1 == 0) {
        std::printf("pre-check 1 (ME version): %s\n", result ? "BitLocker notice applies" : "no notice");
        if (result && !message.empty()) std::printf("  %s\n", message.c_str());
    } else {
        std::printf("pre-check 1 (ME version): %s%s\n", StatusName(s1).c_str(),
                    message.empty() ? "" : (", \"" + message + "\"").c_str());
    }
    int32_t r2 = 0, r3 = 0;
    uint32_t s2 = m.pre_check(2, &r2);
    uint32_t s3 = m.pre_check(3, &r3);
    std::printf("pre-check 2 (platform): %d (%s)\n", r2, StatusName(s2).c_str());
    // The notice counts only when the call itself succeeded: status 0 with result 1 gives true, a
    // nonzero status gives false whatever the result holds.
    s.doc()["prechecks"] = nlohmann::json::array(
        {{{"kind", 1},
          {"name", "ME version"},
          {"status", StatusJson(s1)},
          {"result", result},
          {"bitlocker_notice", s1 == 0 && result != 0},
          {"message", message}},
         {{"kind", 2}, {"name", "platform"}, {"status", StatusJson(s2)}, {"result", r2}},
         {{"kind", 3}, {"name", "wrapper setup byte"}, {"status", StatusJson(s3)}, {"result", r3}}});
    std::printf("pre-check 3 (wrapper setup byte): %d (%s)\n", r3, StatusName(s3).c_str());
    // The OR is zero only when all three statuses are: 0, 0 and 5 give 5 and so kExitModule. The
    // results r2, r3 and the notice do not affect the exit code.
    if (standalone) return (s1 | s2 | s3) == 0 ? kExitOk : kExitModule;
    return kExitOk;
}

int CmdPrecheck(Session& s, const std::string&) { return RunPrechecks(s, true); }

}  // namespace zuvoflash

// A simulated board for the tests of the update module's firmware services, with the
// simulated firmware behind the module (flash and its SMI service, capsule
// service, SMI variable service, the DSDT names "ASFH"/"ANVM" and the
// firmware's buffers), plus helpers to watch what crossed into the firmware.
#pragma once

#include <algorithm>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "firmware/acpi.h"
#include "firmware/board_firmware.h"
#include "flashmod/flash_service.h"
#include "flashmod/module_state.h"
#include "flashmod/variable_service.h"
#include "support/board_fixture.h"
#include "sim/le_bytes.h"

namespace fmtest {

using sim::Get32;
using sim::Put32;

class TransportTest : public BoardTest {
protected:
    void SetUp() override {
        BoardTest::SetUp();
        flashmod::flashmod_reset_for_test();
    }

    // The update firmware; with asfh/anvm false the module has to allocate.
    void Install(bool asfh, bool anvm) {
        sim::UpdateFirmwareOptions o;
        o.asfh = asfh;
        o.anvm = anvm;
        fw_ = sim::InstallUpdateFirmware(board(), o);
    }
    void Install(const sim::UpdateFirmwareOptions& o) { fw_ = sim::InstallUpdateFirmware(board(), o); }

    // Wraps the variable service's handler: before and after see the
    // register block (and may inspect or change firmware memory).
    void WatchVariableService(std::function<void(const SMI_REG_BLOCK&)> before,
                              std::function<void(const SMI_REG_BLOCK&)> after) {
        sim::VariableService* svc = fw_.variables;
        board().OnSmi(flashmod::SMI_VARIABLE, [svc, before, after](uint8_t, const SMI_REG_BLOCK& r) {
            if (before) before(r);
            svc->HandleSmi(r);
            if (after) after(r);
        });
    }

    // Sizes of the live allocations, in allocation order.
    std::vector<uint32_t> AllocationSizes() const {
        std::vector<uint32_t> sizes;
        for (const auto& [handle, a] : sim::board().allocations()) sizes.push_back(a.length);
        return sizes;
    }
    bool Mapped(uint64_t phys) const {
        for (const auto& [handle, m] : sim::board().mappings())
            if (m.phys == phys) return true;
        return false;
    }
    size_t SmiCount(uint8_t value) const {
        return size_t(std::count_if(sim::board().smis.begin(), sim::board().smis.end(),
                                    [value](const sim::Board::SmiCall& s) { return s.value == value; }));
    }
    std::vector<uint8_t> SmiValues() const {
        std::vector<uint8_t> v;
        for (const auto& s : sim::board().smis) v.push_back(s.value);
        return v;
    }
    void ExpectNoBadReleases() const {
        EXPECT_EQ(sim::board().bad_unmaps, 0u);
        EXPECT_EQ(sim::board().bad_frees, 0u);
    }

    sim::UpdateFirmware fw_;
};

}  // namespace fmtest

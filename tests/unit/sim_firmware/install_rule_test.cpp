// Installing a model again reuses it: the same model comes back for every
// Install function; one without settings keeps its state, one with settings
// takes the new ones.
#include <gtest/gtest.h>

#include <functional>

#include "devices/pci_ecam.h"
#include "firmware/acpi.h"
#include "firmware/board_firmware.h"
#include "firmware/capsule_service.h"
#include "firmware/flash.h"
#include "firmware/mailbox.h"
#include "firmware/variable_service.h"
#include "firmware/variable_store.h"
#include "support/board_fixture.h"

namespace {

struct InstallCase {
    const char* model;
    bool settings;  // the model is made from settings
    // Installs with the first or the second settings; returns the model.
    std::function<const void*(sim::Board&, bool second)> install;
    // Leaves a mark in the model's state, and says whether it is still there.
    std::function<void(sim::Board&)> mark;
    std::function<bool(sim::Board&)> marked;
    // Whether the model now carries the second settings (models without
    // settings: always true).
    std::function<bool(sim::Board&)> second_settings;
};

class InstallRuleTest : public BoardTest {};

TEST_F(InstallRuleTest, InstallingAgainReusesTheModel) {
    const sim::FirmwareGuid guid = sim::Guid("00000000-0000-0000-0000-000000000042");
    const InstallCase cases[] = {
        {"flash", false, [](sim::Board& b, bool) { return static_cast<const void*>(sim::InstallFlash(b)); },
         [](sim::Board& b) { sim::FindFlash(b)->data()[7] = 0x42; },
         [](sim::Board& b) { return sim::FindFlash(b)->data()[7] == 0x42; }, [](sim::Board&) { return true; }},
        {"variable store", false, [](sim::Board& b, bool) { return static_cast<const void*>(sim::InstallVariableStore(b)); },
         [guid](sim::Board& b) { sim::FindVariableStore(b)->Set(u"Mark", guid, {1}); },
         [guid](sim::Board& b) { return sim::FindVariableStore(b)->Find(u"Mark", guid) != nullptr; },
         [](sim::Board&) { return true; }},
        {"capsule service", false, [](sim::Board& b, bool) { return static_cast<const void*>(sim::InstallCapsuleService(b)); },
         [](sim::Board& b) { b.Find<sim::CapsuleService>()->faults.refuse_verify = true; },
         [](sim::Board& b) { return b.Find<sim::CapsuleService>()->faults.refuse_verify; },
         [](sim::Board&) { return true; }},
        {"variable service", false,
         [](sim::Board& b, bool) {
             return static_cast<const void*>(sim::InstallVariableService(b, sim::InstallVariableStore(b)));
         },
         [](sim::Board& b) { sim::FindVariableService(b)->faults.unhandled = true; },
         [](sim::Board& b) { return sim::FindVariableService(b)->faults.unhandled; }, [](sim::Board&) { return true; }},
        {"ACPI tables", true,
         [](sim::Board& b, bool second) {
             sim::AcpiConfig c;
             if (second) c.pm1a_port = 0x0500;
             return static_cast<const void*>(sim::InstallAcpi(b, c));
         },
         [](sim::Board& b) { sim::FindAcpi(b)->pm1_status = 0x77; },
         [](sim::Board& b) { return sim::FindAcpi(b)->pm1_status == 0x77; },
         [](sim::Board& b) { return sim::FindAcpi(b)->pm1a_port() == 0x0500; }},
        {"mailbox", true,
         [](sim::Board& b, bool second) {
             return static_cast<const void*>(sim::InstallMailbox(b, second ? 0x7E000000 : 0x7D000000));
         },
         [](sim::Board& b) { sim::FindMailbox(b)->requests.push_back({}); },
         [](sim::Board& b) { return !sim::FindMailbox(b)->requests.empty(); },
         [](sim::Board& b) { return sim::FindMailbox(b)->buffer() == 0x7E000000; }},
        {"PCI devices", true,
         [](sim::Board& b, bool second) {
             sim::PciConfig c;
             if (second) c.graphics_control = 0x2;
             return static_cast<const void*>(sim::InstallPciEcam(b, c));
         },
         [](sim::Board& b) { sim::FindPciEcam(b)->Write32(0, 0, 0x60, 0x1234); },
         [](sim::Board& b) { return sim::FindPciEcam(b)->Read32(0, 0, 0x60) == 0x1234u; },
         [](sim::Board& b) { return sim::FindPciEcam(b)->Read32(0, 0, 0x50) == 0x2u; }},
    };
    for (const InstallCase& c : cases) {
        SCOPED_TRACE(c.model);
        sim::Board& b = sim::ResetBoard();
        const void* first = c.install(b, false);
        c.mark(b);
        const void* again = c.install(b, true);
        EXPECT_EQ(again, first) << "the same model";
        EXPECT_TRUE(c.second_settings(b));
        // A model with settings is as a new one of them; one without keeps its state.
        EXPECT_EQ(c.marked(b), !c.settings);
    }
}

}  // namespace

// Installing a model again reuses it: every Install function gives back the
// same model; without settings it comes back with its state, with settings
// it is set up from them as a new model of them would be.
#include <gtest/gtest.h>

#include <functional>

#include "devices/board_gpio.h"
#include "devices/pch_gpio.h"
#include "devices/pci_ecam.h"
#include "devices/processor.h"
#include "devices/sensor_window.h"
#include "devices/smbus.h"
#include "devices/superio_chip.h"
#include "firmware/acpi.h"
#include "firmware/capsule_service.h"
#include "firmware/flash.h"
#include "firmware/mailbox.h"
#include "firmware/variable_service.h"
#include "firmware/variable_store.h"
#include "support/board_fixture.h"

namespace {

using Install = std::function<const void*(sim::Board&)>;
using Check = std::function<bool(sim::Board&)>;

// One table row: three ways to install a model and three functions that look at it afterwards. The
// test calls first, mark, get and second in that order on one board, so mark and the two checks
// may look the model up without testing for null: by then it has been installed.
struct InstallCase {
    const char* model;
    Install get;                            // the Install call without settings
    Install first;                          // with the first settings (models without settings: get)
    Install second;                         // with other settings
    std::function<void(sim::Board&)> mark;  // leaves a mark in the model's state
    // In rows with settings this must be false for a newly set up model, since the test expects
    // false after second has run.
    Check marked;
    // Only tells something if second sets a value that first does not: the mailbox row goes from
    // 0x7D000000 to 0x7E000000 and looks for the latter.
    Check second_settings;  // the model carries the other settings (always true without settings)
    // Picks the outcome expected after second: false means the mark must still be there, true
    // means it must be gone.
    bool settings;
};

// Drops the model's type so that models of unrelated classes fit the one Install signature and can
// be compared by address. The calls of one row must all pass the same T, because a pointer to a
// base class may hold another address than one to the whole object.
template <class T>
const void* Ptr(T* p) {
    return static_cast<const void*>(p);
}

// Builds the rows anew on each call. No row captures a board; each lambda gets it as an argument,
// so one table serves a series of fresh boards.
std::vector<InstallCase> Cases() {
    const sim::FirmwareGuid guid = sim::Guid("00000000-0000-0000-0000-000000000042");
    auto always = [](sim::Board&) { return true; };
    std::vector<InstallCase> cases;
    // Puts the same call in get, first and second, so for these rows second is one more plain
    // install and the mark has to outlive it. The capture by reference is fine here because the
    // helper itself is not stored in a row.
    auto without = [&](const char* model, Install get, std::function<void(sim::Board&)> mark, Check marked) {
        cases.push_back({model, get, get, get, mark, marked, always, false});
    };
    without(
        "flash", [](sim::Board& b) { return Ptr(sim::InstallFlash(b)); },
        [](sim::Board& b) { sim::FindFlash(b)->data()[7] = 0x42; },
        [](sim::Board& b) { return sim::FindFlash(b)->data()[7] == 0x42; });
    // The lambdas are returned inside the rows and run after Cases() has ended, so they capture
    // guid by value; a reference would dangle.
    without(
        "variable store", [](sim::Board& b) { return Ptr(sim::InstallVariableStore(b)); },
        [guid](sim::Board& b) { sim::FindVariableStore(b)->Set(u"Mark", guid, {1}); },
        [guid](sim::Board& b) { return sim::FindVariableStore(b)->Find(u"Mark", guid) != nullptr; });
    // The fault switch is used only as a bit of state to find again; the row sends no capsule
    // request.
    without(
        "capsule service", [](sim::Board& b) { return Ptr(sim::InstallCapsuleService(b)); },
        [](sim::Board& b) { b.Find<sim::CapsuleService>()->faults.refuse_verify = true; },
        [](sim::Board& b) { return b.Find<sim::CapsuleService>()->faults.refuse_verify; });
    // The service is installed over a store, so each install call first asks for the store. That
    // relies on the rule tested in the row above it: the second request for a store gives back the
    // first one.
    without(
        "variable service",
        [](sim::Board& b) { return Ptr(sim::InstallVariableService(b, sim::InstallVariableStore(b))); },
        [](sim::Board& b) { sim::FindVariableService(b)->faults.unhandled = true; },
        [](sim::Board& b) { return sim::FindVariableService(b)->faults.unhandled; });

    cases.push_back({"ACPI tables", [](sim::Board& b) { return Ptr(sim::InstallAcpi(b)); },
                     [](sim::Board& b) { return Ptr(sim::InstallAcpi(b, sim::AcpiConfig())); },
                     [](sim::Board& b) {
                         // Starts from the default settings, which are what first installs, and
                         // changes a single field, so the check depends on that field alone.
                         sim::AcpiConfig c;
                         c.pm1a_port = 0x0500;
                         return Ptr(sim::InstallAcpi(b, c));
                     },
                     [](sim::Board& b) { sim::FindAcpi(b)->pm1_status = 0x77; },
                     [](sim::Board& b) { return sim::FindAcpi(b)->pm1_status == 0x77; },
                     [](sim::Board& b) { return sim::FindAcpi(b)->pm1a_port() == 0x0500; }, true});
    // Each InstallMailbox call here names a buffer address, so get looks the mailbox up instead of
    // installing it. The row therefore compares the found model with the installed one.
    cases.push_back({"mailbox", [](sim::Board& b) { return Ptr(sim::FindMailbox(b)); },
                     [](sim::Board& b) { return Ptr(sim::InstallMailbox(b, 0x7D000000)); },
                     [](sim::Board& b) { return Ptr(sim::InstallMailbox(b, 0x7E000000)); },
                     [](sim::Board& b) { sim::FindMailbox(b)->requests.push_back({}); },
                     [](sim::Board& b) { return !sim::FindMailbox(b)->requests.empty(); },
                     [](sim::Board& b) { return sim::FindMailbox(b)->buffer() == 0x7E000000; }, true});
    // The mark sits at 0x60 and the setting shows at 0x50, so writing the mark cannot make the
    // settings check pass.
    cases.push_back({"PCI devices", [](sim::Board& b) { return Ptr(sim::InstallPciEcam(b)); },
                     [](sim::Board& b) { return Ptr(sim::InstallPciEcam(b, sim::PciConfig())); },
                     [](sim::Board& b) {
                         sim::PciConfig c;
                         c.graphics_control = 0x2;
                         return Ptr(sim::InstallPciEcam(b, c));
                     },
                     [](sim::Board& b) { sim::FindPciEcam(b)->Write32(0, 0, 0x60, 0x1234); },
                     [](sim::Board& b) { return sim::FindPciEcam(b)->Read32(0, 0, 0x60) == 0x1234u; },
                     [](sim::Board& b) { return sim::FindPciEcam(b)->Read32(0, 0, 0x50) == 0x2u; }, true});
    // The mark is in the board's MSR file, not in the processor object: setting the processor up
    // again must also clear what was written to this register. A missing entry reads as 0 through
    // operator[], which counts as gone too.
    cases.push_back({"processor", [](sim::Board& b) { return Ptr(sim::InstallProcessor(b)); },
                     [](sim::Board& b) { return Ptr(sim::InstallProcessor(b, sim::ProcessorConfig())); },
                     [](sim::Board& b) {
                         sim::ProcessorConfig c;
                         c.max_non_turbo_ratio = 30;
                         return Ptr(sim::InstallProcessor(b, c));
                     },
                     [](sim::Board& b) { b.msrs[sim::kMsrFlexRatio] = 0xABCD0000; },
                     [](sim::Board& b) { return b.msrs[sim::kMsrFlexRatio] == 0xABCD0000; },
                     [](sim::Board& b) { return b.Find<sim::Processor>()->config().max_non_turbo_ratio == 30; }, true});
    cases.push_back({"Super I/O chip", [](sim::Board& b) { return Ptr(sim::InstallSuperIo(b)); },
                     [](sim::Board& b) { return Ptr(sim::InstallSuperIo(b, sim::SuperIoConfig())); },
                     [](sim::Board& b) {
                         sim::SuperIoConfig c;
                         // The check reads register 0x20 and expects the high byte of this ID:
                         // 0x1234 gives 0x12.
                         c.chip_id = 0x1234;
                         return Ptr(sim::InstallSuperIo(b, c));
                     },
                     [](sim::Board& b) { b.Find<sim::SuperIoChip>()->SetRegister(0x07, 0x60, 0x5A); },
                     [](sim::Board& b) { return b.Find<sim::SuperIoChip>()->Register(0x07, 0x60) == 0x5A; },
                     [](sim::Board& b) { return b.Find<sim::SuperIoChip>()->Register(0, 0x20) == 0x12; }, true});
    cases.push_back({"PCH GPIO", [](sim::Board& b) { return Ptr(sim::InstallPchGpio(b)); },
                     [](sim::Board& b) { return Ptr(sim::InstallPchGpio(b, sim::PchGpioConfig())); },
                     [](sim::Board& b) {
                         sim::PchGpioConfig c;
                         // The mark goes to pad 3 and the check reads pad 4, which the test never
                         // writes, so the value found there comes from this setting.
                         c.reset_dw0 = 0x44000201;
                         return Ptr(sim::InstallPchGpio(b, c));
                     },
                     [](sim::Board& b) { b.Find<sim::PchGpio>()->SetDw0(3, 0x12345678); },
                     [](sim::Board& b) { return b.Find<sim::PchGpio>()->Dw0(3) == 0x12345678u; },
                     [](sim::Board& b) { return b.Find<sim::PchGpio>()->Dw0(4) == 0x44000201u; }, true});
    // The mark is an empty record pushed straight into the transaction list; no bus transfer is
    // run.
    cases.push_back({"SMBus host", [](sim::Board& b) { return Ptr(sim::InstallSmbus(b)); },
                     [](sim::Board& b) { return Ptr(sim::InstallSmbus(b, sim::SmbusConfig())); },
                     [](sim::Board& b) {
                         sim::SmbusConfig c;
                         c.io_base = 0xEFC0;
                         return Ptr(sim::InstallSmbus(b, c));
                     },
                     [](sim::Board& b) { b.Find<sim::SmbusHost>()->transactions.push_back({}); },
                     [](sim::Board& b) { return !b.Find<sim::SmbusHost>()->transactions.empty(); },
                     [](sim::Board& b) { return b.Find<sim::SmbusHost>()->base() == 0xEFC0; }, true});
    cases.push_back({"sensor window", [](sim::Board& b) { return Ptr(sim::InstallSensorWindow(b)); },
                     [](sim::Board& b) { return Ptr(sim::InstallSensorWindow(b, sim::SensorWindowConfig())); },
                     [](sim::Board& b) {
                         sim::SensorWindowConfig c;
                         // Read back through PortIn, as is the mark, so the row also shows that
                         // the reused model still answers at its ports; an unclaimed port would
                         // give 0xFF instead of 77.
                         c.board_temp = 77;
                         return Ptr(sim::InstallSensorWindow(b, c));
                     },
                     [](sim::Board& b) { b.Find<sim::SensorWindow>()->SetRaw(0x20, 0x5A); },
                     [](sim::Board& b) { return b.PortIn(sim::kSensorWindowBase + 0x20, 1) == 0x5Au; },
                     [](sim::Board& b) { return b.PortIn(sim::kSensorWindowBase + sim::kSensorBoardTemp, 1) == 77u; },
                     true});
    return cases;
}

class InstallRuleTest : public BoardTest {};

TEST_F(InstallRuleTest, InstallingAgainReusesTheModel) {
    // The loop keeps the returned vector alive until it ends, so the reference c stays valid for
    // the whole body.
    for (const InstallCase& c : Cases()) {
        SCOPED_TRACE(c.model);
        // A new board for each row, so that models and marks of earlier rows cannot affect this
        // one.
        sim::Board& b = FreshBoard();
        const void* first = c.first(b);
        c.mark(b);
        // Must come before second: in rows with settings second wipes the mark, and nothing would
        // be left to show that a plain install keeps it.
        EXPECT_EQ(c.get(b), first) << "installed again without settings: the same model";
        EXPECT_TRUE(c.marked(b)) << "... with its state";
        EXPECT_EQ(c.second(b), first) << "installed again with settings: the same model";
        EXPECT_TRUE(c.second_settings(b));
        EXPECT_EQ(c.marked(b), !c.settings) << "set up from the new settings, the old state is gone";
    }
}

}  // namespace

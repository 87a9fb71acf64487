// Installing the update-module firmware and its variants on a board.
#include "firmware/board_firmware.h"

#include <cstring>
#include <string>
#include <vector>

#include "firmware/acpi.h"
#include "firmware/image_builder.h"
#include "support/board_fixture.h"
#include "support/smi_client.h"

namespace {

using simtest::Get32;

// The value of a named DWord object in the DSDT as the module reads it:
// 0x08, four name bytes, a prefix byte, then the value.
bool DsdtValue(sim::Board& b, const char* name, uint32_t* value) {
    sim::AcpiModel* acpi = sim::FindAcpi(b);
    uint64_t dsdt = acpi->dsdt_address();
    // An ACPI table holds its total length, header included, at offset 4.
    uint32_t length = b.ReadPhys32(dsdt + 4);
    // Asks for the whole table at once, so a range that does not resolve ends the search here and
    // not in the middle of the scan.
    const uint8_t* p = b.Phys(dsdt, length);
    if (!p) return false;
    // A match needs 10 bytes: one for 0x08, four of name, one prefix and four of value. The bound
    // keeps both the comparison and the value inside the table.
    for (uint32_t i = 0; i + 10 <= length; ++i) {
        // The value starts 6 bytes after the 0x08, and the first match wins.
        if (p[i] == 0x08 && std::memcmp(p + i + 1, name, 4) == 0) {
            *value = Get32(p + i + 6);
            return true;
        }
    }
    // Without a match *value keeps what the caller put there.
    return false;
}

class BoardFirmwareTest : public BoardTest {};

TEST_F(BoardFirmwareTest, PublishesTheBuffersThroughAsfhAndAnvm) {
    sim::UpdateFirmware fw = sim::InstallUpdateFirmware(board());
    // Fatal checks, since a missing service would make the addresses below meaningless.
    ASSERT_NE(fw.flash, nullptr);
    ASSERT_NE(fw.capsule, nullptr);
    ASSERT_NE(fw.variables, nullptr);
    uint32_t asfh = 0, anvm = 0, ramb = 0;
    ASSERT_TRUE(DsdtValue(board(), "ASFH", &asfh));
    ASSERT_TRUE(DsdtValue(board(), "ANVM", &anvm));
    EXPECT_TRUE(DsdtValue(board(), "RAMB", &ramb));  // the mailbox stays
    EXPECT_EQ(asfh, fw.buffers.asfh_block);
    EXPECT_EQ(anvm, fw.buffers.anvm_block);

    // One published address: the dword at block + offset has to equal address, and size bytes have
    // to be there. The first row expects flash_data at asfh + 8, 0x20000 bytes long.
    struct Slot {
        uint32_t block, offset, address, size;
    };
    const sim::FirmwareBuffers& b = fw.buffers;
    const Slot slots[] = {
        {asfh, 8, b.flash_data, 0x20000}, {asfh, 12, b.flash_request, 17},      {asfh, 16, b.capsule_probe, 512},
        {asfh, 20, b.capsule_load, 256},  {asfh, 24, b.capsule_chunk, 0x10000}, {asfh, 28, b.capsule_verify, 256},
        {anvm, 8, b.var_regs, 128},       {anvm, 12, b.var_request, 128},       {anvm, 16, b.var_name, 512},
        {anvm, 20, b.var_data, 0x20000},
    };
    // The first two dwords of the ASFH block start out as zero; the addresses begin at offset 8.
    EXPECT_EQ(board().ReadPhys32(asfh), 0u);
    EXPECT_EQ(board().ReadPhys32(asfh + 4), 0u);
    for (const Slot& s : slots) {
        SCOPED_TRACE(s.offset);
        EXPECT_EQ(board().ReadPhys32(s.block + s.offset), s.address);
        // Every buffer below 4 GiB, exactly as large as its service uses.
        EXPECT_NE(board().Phys(s.address, s.size), nullptr);
        // One byte more must not resolve, so a service that runs past its buffer is noticed
        // instead of landing in other memory.
        EXPECT_EQ(board().Phys(s.address, s.size + 1), nullptr);
    }
}

TEST_F(BoardFirmwareTest, VariantsLeaveOutWhatTheySay) {
    struct Case {
        const char* name;
        sim::UpdateFirmwareOptions options;
        // What is expected after the install. The last one is about the answer to a flash command,
        // not about whether the flash object exists.
        bool asfh, anvm, capsule, variables, flash_handled;
    };
    // Builds default options with one change. The parameter is a plain function pointer, so the
    // lambdas passed in cannot capture anything.
    auto with = [](void (*change)(sim::UpdateFirmwareOptions&)) {
        sim::UpdateFirmwareOptions o;
        change(o);
        return o;
    };
    const Case cases[] = {
        {"no ASFH", with([](sim::UpdateFirmwareOptions& o) { o.asfh = false; }), false, true, true, true, true},
        {"no ANVM", with([](sim::UpdateFirmwareOptions& o) { o.anvm = false; }), true, false, true, true, true},
        {"no capsule service", with([](sim::UpdateFirmwareOptions& o) { o.capsule_service = false; }), true, true,
         false, true, true},
        {"no variable service", with([](sim::UpdateFirmwareOptions& o) { o.variable_service = false; }), true, true,
         true, false, true},
        {"flash service not handling", with([](sim::UpdateFirmwareOptions& o) { o.flash_service = false; }), true, true,
         true, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets its own board, so services from the case before cannot answer for a
        // variant that leaves them out.
        sim::Board& b = sim::ResetBoard();
        sim::UpdateFirmware fw = sim::InstallUpdateFirmware(b, c.options);
        // Just receives the address; these checks look at whether the name is found.
        uint32_t v = 0;
        EXPECT_EQ(DsdtValue(b, "ASFH", &v), c.asfh);
        EXPECT_EQ(DsdtValue(b, "ANVM", &v), c.anvm);
        EXPECT_EQ(fw.capsule != nullptr, c.capsule);
        EXPECT_EQ(fw.variables != nullptr, c.variables);

        // The capsule probe through a buffer of our own.
        simtest::PhysBlock probe = simtest::Alloc(b, 512);
        simtest::RaiseSmi(b, 0x1E, probe.phys);
        // A handled probe makes both leading bytes nonzero. The case without the service relies on
        // the block starting out as zeros.
        EXPECT_EQ(probe.bytes[0] != 0 && probe.bytes[1] != 0, c.capsule);

        simtest::FlashClient flash(b);
        // A result of 0 means that the command was handled.
        EXPECT_EQ(flash.Send(0x20) == 0, c.flash_handled);
        // A later lookup has to give the same flash object as the install, also when its service
        // does not answer.
        EXPECT_EQ(sim::FindUpdateFirmware(b).flash, fw.flash);
    }
}

TEST_F(BoardFirmwareTest, StartsWithTheGivenImageAndClearNvCanClearTheStore) {
    sim::UpdateFirmwareOptions o;
    o.image = sim::image::BuildImage();
    o.clear_nv_clears_store = true;
    sim::UpdateFirmware fw = sim::InstallUpdateFirmware(board(), o);
    // Compared before any flash command runs, and over the length of the image.
    EXPECT_EQ(std::memcmp(fw.flash->data(), o.image.data(), o.image.size()), 0);
    sim::VariableStore* store = sim::FindVariableStore(board());
    ASSERT_NE(store, nullptr);
    // Without this check an empty store at the end would prove nothing.
    EXPECT_FALSE(store->variables().empty());  // seeded by the default firmware
    simtest::FlashClient flash(board());
    // Eight bytes: the seven letters and the terminating zero. They have to be in the client's
    // data buffer before the command is sent.
    std::memcpy(flash.data.bytes, "ClearNV", 8);
    EXPECT_EQ(flash.Send(0x21, 0, 0), 0);
    EXPECT_TRUE(store->variables().empty());
}

}  // namespace

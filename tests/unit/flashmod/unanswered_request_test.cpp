// Each kind of request the module sends to the firmware, answered, answered
// with an error and not answered at all: the error counts, POST codes and
// the status the export returns. A request the firmware leaves unanswered
// counts as failed; it never reads as the previous request's answer.
#include <algorithm>
#include <functional>

#include "support/update_fixture.h"

namespace {

using namespace updtest;
using namespace flashmod;

enum class Answer { Handled, Error, None };

const char* Name(Answer a) { return a == Answer::Handled ? "answered" : a == Answer::Error ? "error" : "no answer"; }

// Which request of a command the firmware treats specially.
using Pick = std::function<bool(uint32_t offset, uint32_t count)>;

struct RequestCase {
    const char* kind;
    uint8_t smi;
    Pick pick;
    uint8_t error_byte;  // offset of the status byte in the record the firmware answers
    uint8_t error_value;
    // What to run: returns the export's status.
    std::function<uint32_t(class UnansweredTest&)> run;
};

class UnansweredTest : public UpdateTest {
public:
    // The firmware's handler for smi, except for the picked request: answered
    // with error_value in its status byte, or left untouched.
    void Answering(const RequestCase& c, Answer answer) {
        const sim::UpdateFirmware fw = fw_;
        board().OnSmi(c.smi, [this, c, answer, fw](uint8_t value, const SMI_REG_BLOCK& regs) {
            const bool capsule = value < sim::flash::kCmdEnable;
            const uint64_t phys = capsule ? regs.word[1] | uint64_t(regs.word[2]) << 32 : regs.word[1];
            uint8_t* record = board().Phys(phys, 17);
            const bool picked = record && c.pick(sim::Get32(record + 8), sim::Get32(record + 12));
            if (!picked || answer == Answer::Handled) {
                if (capsule)
                    value == 0x1D ? fw.capsule->HandleLoad(regs) : fw.capsule->HandleProbe(regs);
                else
                    fw.flash->HandleSmi(value, regs);
                return;
            }
            if (answer == Answer::Error) record[c.error_byte] = c.error_value;
        });
    }
    uint32_t FullUpdate(uint32_t flags) {
        std::vector<uint8_t> cap = ChangedCapsule();
        return CheckThenUpdate(cap, flags);
    }
    size_t PostCount(uint8_t code) const {
        return size_t(std::count(sim::board().post_codes.begin(), sim::board().post_codes.end(), code));
    }
};

constexpr uint32_t kBlock = 0x734000;  // a block of FV_MAIN that the changed image rewrites

Pick At(uint32_t offset) {
    return [offset](uint32_t o, uint32_t count) { return o == offset && count != 0; };
}

struct Expected {
    Answer answer;
    uint32_t status;
    uint32_t erase_errors, write_errors;
    size_t post_cc, post_dd;
    const char* message;  // null: not examined
};

TEST_F(UnansweredTest, EveryRequestKindAnsweredWithAnErrorAndUnanswered) {
    const char* kBlockFailed = "BIOS update failed: 1 block not written correctly, first at 0x00734000.";
    const char* kClearNvFailed = "BIOS update failed: the request to clear NVRAM was not carried out.";
    struct Row {
        RequestCase request;
        Expected expected[3];
    };
    const Row rows[] = {
        {{"erase of one block", sim::flash::kCmdErase, At(kBlock), 16, sim::flash::kErrEraseFailed,
          [](UnansweredTest& t) { return t.FullUpdate(0); }},
         {{Answer::Handled, STATUS_OK, 0, 0, 0, 0, "BIOS update successfully completed. "},
          {Answer::Error, ERR_FLASH_FAILED, 21, 0, 21, 0, kBlockFailed},
          {Answer::None, ERR_FLASH_FAILED, 21, 0, 21, 0, kBlockFailed}}},
        {{"write of one block", sim::flash::kCmdWrite, At(kBlock), 16, sim::flash::kErrWriteFailed,
          [](UnansweredTest& t) { return t.FullUpdate(0); }},
         {{Answer::Handled, STATUS_OK, 0, 0, 0, 0, "BIOS update successfully completed. "},
          {Answer::Error, ERR_FLASH_FAILED, 0, 21, 0, 21, kBlockFailed},
          {Answer::None, ERR_FLASH_FAILED, 0, 21, 0, 21, kBlockFailed}}},
        {{"ClearNV", sim::flash::kCmdRead, [](uint32_t, uint32_t count) { return count == 0; }, 16, 0x02,
          [](UnansweredTest& t) { return t.FullUpdate(UPD_CLEAR_NVRAM); }},
         {{Answer::Handled, STATUS_OK, 0, 0, 0, 0, "BIOS update successfully completed. "},
          {Answer::Error, ERR_FLASH_FAILED, 0, 0, 0, 0, kClearNvFailed},
          {Answer::None, ERR_FLASH_FAILED, 0, 0, 0, 0, kClearNvFailed}}},
        {{"read of the ME region (pre-check 1)", sim::flash::kCmdRead,
          [](uint32_t, uint32_t count) { return count == 0x20000; }, 16, sim::flash::kErrRange,
          [](UnansweredTest&) {
              int32_t result = -1;
              return ZUVO_platform_specific_update_pre_check(1, &result);
          }},
         {{Answer::Handled, STATUS_OK, 0, 0, 0, 0, "Get current ME version successfully."},
          {Answer::Error, ERR_FLASH_FAILED, 0, 0, 0, 0, "Driver shell error."},
          {Answer::None, ERR_FLASH_FAILED, 0, 0, 0, 0, "Driver shell error."}}},
        {{"capsule chunk", 0x1D, [](uint32_t offset, uint32_t) { return offset == 0x30000; }, 16,
          sim::capsule::kLoadRefused, [](UnansweredTest& t) { return t.FullUpdate(0); }},
         {{Answer::Handled, STATUS_OK, 0, 0, 0, 0, "BIOS update successfully completed. "},
          {Answer::Error, ERR_SECURE_LOAD, 0, 0, 0, 0, "Failed to securely load BIOS."},
          {Answer::None, ERR_SECURE_LOAD, 0, 0, 0, 0, "Failed to securely load BIOS."}}},
        {{"capsule probe", 0x1E, [](uint32_t, uint32_t) { return true; }, 0, 0,
          [](UnansweredTest& t) { return t.FullUpdate(0); }},
         {{Answer::Handled, STATUS_OK, 0, 0, 0, 0, "BIOS update successfully completed. "},
          {Answer::Error, ERR_SECURITY, 0, 0, 0, 0, "Image integrity check failed."},
          {Answer::None, ERR_SECURITY, 0, 0, 0, 0, "Image integrity check failed."}}},
    };
    for (const Row& row : rows) {
        for (const Expected& e : row.expected) {
            SCOPED_TRACE(testing::Message() << row.request.kind << ", " << Name(e.answer));
            Fresh();
            Install();
            Answering(row.request, e.answer);
            ZUVO_caller_id = kFlashingCaller;
            EXPECT_EQ(row.request.run(*this), e.status);
            const SequenceReport& report = last_sequence_report();
            EXPECT_EQ(report.erase_errors, e.erase_errors);
            EXPECT_EQ(report.write_errors, e.write_errors);
            EXPECT_EQ(PostCount(0xCC), e.post_cc);
            EXPECT_EQ(PostCount(0xDD), e.post_dd);
            if (e.message) {
                EXPECT_EQ(Message(), e.message);
            }
            ExpectOnlyKeptResources();
        }
    }
}

// One write left unanswered in a whole update: the sequence still runs to its
// end, the block is retried and named, and every other block is written.
TEST_F(UnansweredTest, FullUpdateWithOneUnansweredWriteNamesTheBlock) {
    Install();
    const RequestCase write = {"write", sim::flash::kCmdWrite, At(kBlock), 16, 0, nullptr};
    Answering(write, Answer::None);
    const std::vector<uint8_t>& pristine = ChangedImage();
    EXPECT_EQ(FullUpdate(0), ERR_FLASH_FAILED);
    EXPECT_EQ(Message(), "BIOS update failed: 1 block not written correctly, first at 0x00734000.");
    const SequenceReport& report = last_sequence_report();
    EXPECT_EQ(report.failed_blocks, 1u);
    EXPECT_EQ(report.failed_offsets[0], kBlock);
    EXPECT_EQ(report.write_errors, 21u) << "the first write and its 20 retries";
    EXPECT_EQ(board().post_codes.back(), 0xFF) << "the sequence ran to its end";
    EXPECT_EQ(ZUVO_block_count, 0u);
    // The flash is what the update intended everywhere but in that block.
    const std::vector<uint8_t> expected = ExpectedFlash(installed_, pristine, 0);
    const std::vector<uint8_t> flash = Flash();
    for (uint32_t block = 0; block < sim::flash::kBlockCount; ++block) {
        const size_t at = size_t(block) * sim::flash::kBlockSize;
        const bool same =
            std::equal(flash.begin() + at, flash.begin() + at + sim::flash::kBlockSize, expected.begin() + at);
        EXPECT_EQ(same, at != kBlock) << "block at 0x" << std::hex << at;
    }
}

}  // namespace

// The simulated 16 MiB flash and its SMI flash service.
#include "firmware/flash.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "support/board_fixture.h"
#include "support/smi_client.h"

namespace {

using simtest::FlashClient;

// The command numbers are consecutive, and by_command in the counters is indexed by command minus
// 0x20, so kWrite is counted at index 3.
constexpr uint8_t kEnable = 0x20, kRead = 0x21, kErase = 0x22, kWrite = 0x23, kDisable = 0x24;

class FlashTest : public BoardTest {
protected:
    // The flash goes onto the board before the client is made for the same board, so the service
    // is in place for the first request.
    void SetUp() override {
        BoardTest::SetUp();
        flash_ = sim::InstallFlash(board());
        client_ = std::make_unique<FlashClient>(board());
    }
    sim::FlashModel& flash() { return *flash_; }
    FlashClient& client() { return *client_; }

private:
    // Points at the model on the current board. Tests that call sim::ResetBoard() take a new
    // pointer from InstallFlash() and no longer use this one.
    sim::FlashModel* flash_ = nullptr;
    std::unique_ptr<FlashClient> client_;
};

TEST_F(FlashTest, StartsErasedAndIsSeenThroughTheWindow) {
    EXPECT_TRUE(flash().BlockErased(0));
    EXPECT_TRUE(flash().BlockErased(sim::flash::kBlockCount - 1));
    flash().data()[0x123456] = 0x5A;
    PRYM_HANDLE h = 0;
    // 0xFF000000 + 0x1000000 is exactly 4 GiB, so flash offset 0x123456 appears at the same index
    // in the window. One byte more would cross the limit, which is the case refused at the end.
    uint8_t* window = board().Map(0xFF000000u, 0x1000000, &h);
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(window[0x123456], 0x5A);
    window[0x10] = 0x00;  // the window is the flash itself
    EXPECT_EQ(flash().data()[0x10], 0x00);
    board().Unmap(h, window);
    // Nothing maps past the top of the 4 GiB space.
    EXPECT_EQ(board().Map(0xFF000000u, 0x1000001, &h), nullptr);
}

TEST_F(FlashTest, InstallingTwiceKeepsOneModel) {
    EXPECT_EQ(sim::InstallFlash(board()), &flash());
    EXPECT_EQ(sim::FindFlash(board()), &flash());
}

TEST_F(FlashTest, EraseSetsWholeBlocksAndWriteOnlyClearsBits) {
    // Clears blocks 3, 4 and 5, so that an erase reaching into a neighbour would show up as 0xFF
    // there.
    std::memset(flash().data() + 0x3000, 0x00, 0x3000);
    ASSERT_EQ(client().Send(kEnable), 0);
    // 0x100 bytes inside block 4 erase all of block 4 and nothing else.
    ASSERT_EQ(client().Send(kErase, 0x4080, 0x100), 0);
    // 0x4080 / 0x1000 is block 4. The bytes checked next are the last one before it and the first
    // one after it.
    EXPECT_TRUE(flash().BlockErased(4));
    EXPECT_EQ(flash().data()[0x3FFF], 0x00);
    EXPECT_EQ(flash().data()[0x5000], 0x00);
    EXPECT_EQ(flash().counters.blocks_erased, 1u);

    ASSERT_EQ(client().Write(0x4000, {0xF0, 0x0F, 0x55}), 0);
    ASSERT_EQ(client().Write(0x4000, {0x3C, 0xFF, 0xFF}), 0);  // no erase between
    // A write without an erase can only turn ones into zeros: 0xF0 & 0x3C = 0x30. The two 0xFF
    // bytes change nothing, yet they are part of the 6 bytes counted.
    EXPECT_EQ(flash().data()[0x4000], 0x30);
    EXPECT_EQ(flash().data()[0x4001], 0x0F);
    EXPECT_EQ(flash().data()[0x4002], 0x55);
    EXPECT_EQ(flash().counters.bytes_written, 6u);
}

TEST_F(FlashTest, WriteAcrossBlocksCountsEachBlock) {
    ASSERT_EQ(client().Send(kEnable), 0);
    std::vector<uint8_t> bytes(0x2000, 0x11);
    // The range ends at 0x7800 + 0x2000 = 0x9800, so the last byte written is 0x97FF. It covers
    // half of block 7, all of block 8 and half of block 9, and partly covered blocks count in
    // full.
    ASSERT_EQ(client().Write(0x7800, bytes), 0);
    EXPECT_EQ(flash().counters.blocks_written, 3u);  // blocks 7, 8 and 9
    EXPECT_EQ(flash().data()[0x77FF], 0xFF);
    EXPECT_EQ(flash().data()[0x7800], 0x11);
    EXPECT_EQ(flash().data()[0x97FF], 0x11);
    EXPECT_EQ(flash().data()[0x9800], 0xFF);
}

TEST_F(FlashTest, ReadCopiesIntoTheDataBuffer) {
    for (int i = 0; i < 64; ++i) flash().data()[0xABC000 + i] = uint8_t(i);
    // The fill is longer than the read, so byte 64 shows whether the copy went past the count.
    std::memset(client().data.bytes, 0xEE, 128);
    ASSERT_EQ(client().Send(kRead, 0xABC000, 64), 0);  // no enable needed to read
    for (int i = 0; i < 64; ++i) ASSERT_EQ(client().data.bytes[i], uint8_t(i));
    EXPECT_EQ(client().data.bytes[64], 0xEE);
}

// One request that must fail. The flag enable sends kEnable first, and bad_buffer points the
// request at an address without memory.
struct ErrorCase {
    const char* name;
    bool enable;
    uint8_t command;
    uint32_t offset, count;
    bool bad_buffer;
    uint8_t error;
};

class FlashErrorTest : public FlashTest, public ::testing::WithParamInterface<ErrorCase> {};

TEST_P(FlashErrorTest, AnswersTheErrorByteAndLeavesTheFlash) {
    const ErrorCase& c = GetParam();
    // The last block is programmed to zeros because most cases aim at it; an erase that went
    // through would then differ from the snapshot.
    std::memset(flash().data() + 0xFFF000, 0x00, 0x1000);
    if (c.enable) {
        ASSERT_EQ(client().Send(kEnable), 0);
    }
    std::vector<uint8_t> before = flash().Snapshot();
    uint8_t err;
    if (c.bad_buffer) {
        // A data buffer address where there is no memory.
        simtest::Put32(client().request.bytes, 0x00000010);
        // The request is filled by hand to replace the buffer address: address at 0, offset at 8,
        // count at 12, error byte at 16. The error byte starts as 0xEE so that an unanswered
        // request cannot look like an answer.
        simtest::Put32(client().request.bytes + 8, c.offset);
        simtest::Put32(client().request.bytes + 12, c.count);
        client().request.bytes[16] = 0xEE;
        simtest::RaiseSmi(board(), c.command, client().request.phys);
        err = client().request.bytes[16];
    } else {
        err = client().Send(c.command, c.offset, c.count);
    }
    EXPECT_EQ(err, c.error);
    EXPECT_TRUE(flash().Snapshot() == before);
    // The successful kEnable adds no error, so exactly the tested request is counted.
    EXPECT_EQ(flash().counters.errors, 1u);
}

// The range and buffer cases for erase and write enable the flash first, so that the missing
// enable is not what refuses them; reads need no enable. ErasePastEnd ends at 0xFFF000 + 0x1001 =
// 0x1000001, one byte too far. ReadOffsetWraps adds up to 0x10 in 32 bits, so a check on the
// wrapped sum would accept it.
INSTANTIATE_TEST_SUITE_P(
    Cases, FlashErrorTest,
    ::testing::Values(ErrorCase{"EraseNotEnabled", false, kErase, 0xFFF000, 0x1000, false, sim::flash::kErrNotEnabled},
                      ErrorCase{"WriteNotEnabled", false, kWrite, 0xFFF000, 0x10, false, sim::flash::kErrNotEnabled},
                      ErrorCase{"ErasePastEnd", true, kErase, 0xFFF000, 0x1001, false, sim::flash::kErrRange},
                      ErrorCase{"WritePastEnd", true, kWrite, 0xFFFFFF, 2, false, sim::flash::kErrRange},
                      ErrorCase{"EraseOfNothing", true, kErase, 0x1000, 0, false, sim::flash::kErrRange},
                      ErrorCase{"WriteOfNothing", true, kWrite, 0x1000, 0, false, sim::flash::kErrRange},
                      ErrorCase{"ReadPastEnd", false, kRead, 0x1000000, 1, false, sim::flash::kErrRange},
                      ErrorCase{"ReadOffsetWraps", false, kRead, 0xFFFFFFF0, 0x20, false, sim::flash::kErrRange},
                      ErrorCase{"WriteFromNoMemory", true, kWrite, 0xFFF000, 0x10, true, sim::flash::kErrBuffer},
                      ErrorCase{"ReadIntoNoMemory", false, kRead, 0xFFF000, 0x10, true, sim::flash::kErrBuffer}),
    [](const ::testing::TestParamInfo<ErrorCase>& i) { return std::string(i.param.name); });

TEST_F(FlashTest, DisableEndsTheWriteWindow) {
    ASSERT_EQ(client().Send(kEnable), 0);
    EXPECT_TRUE(flash().enabled);
    ASSERT_EQ(client().Send(kDisable), 0);
    EXPECT_FALSE(flash().enabled);
    EXPECT_EQ(client().Send(kErase, 0, 0x1000), sim::flash::kErrNotEnabled);
}

TEST_F(FlashTest, CountsRequestsByCommandAndFlaggedWrites) {
    client().Send(kEnable);
    client().Send(kRead, 0, 16);
    client().Send(kErase, 0x564000, 0x1000);
    // The flag travels in the high word of the request, next to the buffer address. Only this
    // write is counted as flagged, and it is the fourth request, logged at index 3.
    client().Write(0x564000, std::vector<uint8_t>(16, 0), sim::flash::kHighWordFlag);
    client().Write(0x565000, std::vector<uint8_t>(16, 0));
    client().Send(kDisable);
    const auto& c = flash().counters;
    EXPECT_EQ(c.requests, 6u);
    EXPECT_EQ(c.by_command[0], 1u);
    EXPECT_EQ(c.by_command[1], 1u);
    EXPECT_EQ(c.by_command[2], 1u);
    EXPECT_EQ(c.by_command[3], 2u);
    EXPECT_EQ(c.by_command[4], 1u);
    EXPECT_EQ(c.flagged_writes, 1u);
    ASSERT_EQ(flash().requests.size(), 6u);
    EXPECT_EQ(flash().requests[3].high_word, sim::flash::kHighWordFlag);
    EXPECT_EQ(flash().requests[3].offset, 0x564000u);
    // The flag is no part of the buffer address: the write landed.
    EXPECT_EQ(flash().data()[0x564000], 0x00);
}

TEST_F(FlashTest, ClearNvIsAReadOfNothingWithTheWordInTheBuffer) {
    int cleared = 0;
    flash().clear_store = [&] { ++cleared; };
    // Eight bytes are the seven letters and the terminating zero.
    std::memcpy(client().data.bytes, "ClearNV", 8);
    std::vector<uint8_t> before = flash().Snapshot();
    // A read with count 0 is normally nothing, but with the word in the data buffer it becomes the
    // clear request. It calls clear_store once and sets the pending flag, while the flash contents
    // stay as they are.
    EXPECT_EQ(client().Send(kRead, 0, 0), 0);
    EXPECT_TRUE(flash().clear_nv_pending);
    EXPECT_EQ(flash().counters.clear_nv, 1u);
    EXPECT_EQ(cleared, 1);
    EXPECT_TRUE(flash().requests.back().clear_nv);
    EXPECT_TRUE(flash().Snapshot() == before);
    // A read of nothing without the word, or the word with a count, is a read.
    std::memcpy(client().data.bytes, "ClearNx", 8);
    client().Send(kRead, 0, 0);
    std::memcpy(client().data.bytes, "ClearNV", 8);
    client().Send(kRead, 0, 8);
    EXPECT_EQ(flash().counters.clear_nv, 1u);
    EXPECT_EQ(cleared, 1);
    // The 8-byte read replaced the word with erased flash, which shows that it was carried out as
    // a plain read.
    EXPECT_EQ(client().data.bytes[0], 0xFF);  // the second one read the flash
}

// ---- faults ----

TEST_F(FlashTest, EraseErrorKeepsTheBlock) {
    // Fault lists hold block numbers, not offsets: 0x600000 / 0x1000 = 0x600.
    flash().faults.erase_error_blocks = {0x600};
    std::memset(flash().data() + 0x600000, 0x12, 0x1000);
    client().Send(kEnable);
    EXPECT_EQ(client().Send(kErase, 0x600000, 0x1000), sim::flash::kErrEraseFailed);
    EXPECT_EQ(flash().data()[0x600000], 0x12);
    EXPECT_EQ(client().Send(kErase, 0x601000, 0x1000), 0);  // its neighbour erases
}

TEST_F(FlashTest, WriteErrorWritesNothingInTheBlock) {
    flash().faults.write_error_blocks = {0x601};
    client().Send(kEnable);
    EXPECT_EQ(client().Write(0x601000, std::vector<uint8_t>(0x1000, 0)), sim::flash::kErrWriteFailed);
    // The failed block is not written in part; it stays fully erased.
    EXPECT_TRUE(flash().BlockErased(0x601));
    EXPECT_EQ(client().Write(0x602000, std::vector<uint8_t>(0x1000, 0)), 0);
}

TEST_F(FlashTest, BlockThatNeverVerifiesReportsSuccessButDiffers) {
    flash().faults.never_verify_blocks = {0x602};
    client().Send(kEnable);
    std::vector<uint8_t> bytes(0x1000, 0x5A);
    // Erasing and writing again does not help, since the fault stays in force. Both requests
    // report 0 each time, so a caller can notice the bad block only by comparing what it reads
    // back.
    for (int attempt = 0; attempt < 3; ++attempt) {
        ASSERT_EQ(client().Send(kErase, 0x602000, 0x1000), 0);
        ASSERT_EQ(client().Write(0x602000, bytes), 0);
        EXPECT_NE(std::memcmp(flash().data() + 0x602000, bytes.data(), bytes.size()), 0);
        // Only the last byte is off, so a comparison that skips a header still sees it.
        EXPECT_EQ(std::memcmp(flash().data() + 0x602000, bytes.data(), bytes.size() - 1), 0);
    }
}

TEST_F(FlashTest, PowerCutDropsEveryLaterRequest) {
    // k is the number of requests still carried out. With k = 3, enable, erase and the first write
    // take effect, and the other three requests are ignored.
    for (int64_t k : {0, 1, 3, 5}) {
        SCOPED_TRACE(k);
        // Each pass needs a new board, because counters, logged requests and lost power would
        // carry over. From here on the fixture's flash() and client() belong to the earlier board
        // and are not used.
        sim::ResetBoard();
        sim::FlashModel* f = sim::InstallFlash(sim::board());
        FlashClient c(sim::board());
        f->faults.power_cut_after = k;
        c.Send(kEnable);                                  // 1
        c.Send(kErase, 0, 0x1000);                        // 2
        c.Write(0, std::vector<uint8_t>(16, 0x00));       // 3
        c.Send(kErase, 0x1000, 0x1000);                   // 4
        c.Write(0x1000, std::vector<uint8_t>(16, 0x00));  // 5
        // The last argument presets the error byte. Since 6 is above every k, this request is
        // dropped each time and the preset must come back.
        uint8_t err = c.Send(kDisable, 0, 0, 0, 0xEE);    // 6
        EXPECT_EQ(f->counters.requests, uint64_t(k));
        EXPECT_EQ(f->counters.ignored, uint64_t(6 - k));
        EXPECT_EQ(err, 0xEE);  // the dropped request was not answered
        EXPECT_EQ(f->data()[0] == 0x00, k >= 3);
        EXPECT_EQ(f->data()[0x1000] == 0x00, k >= 5);
        EXPECT_TRUE(f->power_lost());
        // Dropped requests are still logged, so the log has 6 entries whatever k is.
        EXPECT_EQ(f->requests.size(), 6u);
    }
}

TEST_F(FlashTest, UnhandledCommandLeavesTheRequestAlone) {
    flash().faults.unhandled = {kWrite};
    client().Send(kEnable);
    // The preset 0xEE comes back because no handler writes an error byte. The request is counted
    // as ignored and logged as dropped, not counted as a flash error.
    EXPECT_EQ(client().Send(kWrite, 0, 4, 0, 0xEE), 0xEE);
    EXPECT_TRUE(flash().BlockErased(0));
    EXPECT_EQ(flash().counters.ignored, 1u);
    EXPECT_TRUE(flash().requests.back().dropped);
}

// ---- persistence ----

TEST_F(FlashTest, SavesAndLoadsTheWholeArray) {
    std::string path = ::testing::TempDir() + "flash_persist.bin";
    // The step of 0x1001 marks one byte in each block at a moving position: the write number n
    // lands at offset n of block n and stores the low byte of n. The last one, n = 4095, is the
    // final byte of the flash, so a shifted or shortened file would not compare equal.
    for (uint32_t i = 0; i < sim::flash::kSize; i += 0x1001) flash().data()[i] = uint8_t(i >> 12);
    std::vector<uint8_t> saved = flash().Snapshot();
    std::string error;
    ASSERT_TRUE(flash().SaveFile(path, &error)) << error;

    // On a new board the flash starts erased, so the marks can return only through the file.
    sim::ResetBoard();
    sim::FlashModel* fresh = sim::InstallFlash(sim::board());
    EXPECT_TRUE(fresh->BlockErased(0x100));
    ASSERT_TRUE(fresh->LoadFile(path, &error)) << error;
    EXPECT_TRUE(fresh->Snapshot() == saved);
    std::remove(path.c_str());
}

TEST_F(FlashTest, RefusesFilesThatAreNotAFlashImage) {
    std::string path = ::testing::TempDir() + "flash_short.bin";
    std::FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fputs("short", f);
    std::fclose(f);
    // A marker to show that a refused load does not touch the current contents.
    flash().data()[0] = 0x42;
    std::string error;
    EXPECT_FALSE(flash().LoadFile(path, &error));
    EXPECT_NE(error.find("16 MiB"), std::string::npos);
    EXPECT_FALSE(flash().LoadFile(path + ".missing", &error));
    EXPECT_NE(error.find("cannot open"), std::string::npos);
    EXPECT_EQ(flash().data()[0], 0x42);
    // Loading from memory follows the same rule: a null pointer is refused even with the right
    // size, and so is a buffer of any other size, here 100 bytes.
    EXPECT_FALSE(flash().Load(nullptr, sim::flash::kSize));
    std::vector<uint8_t> small(100);
    EXPECT_FALSE(flash().Load(small.data(), small.size()));
    std::remove(path.c_str());
}

}  // namespace

// The capsule service as the module drives it: the probe and its cached
// answer, the chunked upload and the verification record.
#include <gtest/gtest.h>

#include "firmware/image_builder.h"
#include "support/transport_fixture.h"

namespace fmtest {
namespace {

using namespace flashmod;

class CapsuleTest : public TransportTest {
protected:
    void SetUp() override {
        TransportTest::SetUp();
        Install(true, false);
    }
};

TEST_F(CapsuleTest, UploadsCapsuleIn257Chunks) {
    ASSERT_TRUE(setup_capsule_buffers());
    // The 17-byte load record as the module writes it: the chunk's physical address at 0, its
    // offset in the capsule at 8, its size at 12 and a status byte at 16.
    struct Chunk {
        uint64_t phys;
        uint32_t offset, size;
        uint8_t status_in;
    };
    std::vector<Chunk> chunks;
    std::vector<SMI_REG_BLOCK> regs_seen;
    sim::CapsuleService* svc = fw_.capsule;
    // This handler takes the place of the simulated service for SMI 0x1D. It notes the record
    // first and then passes the call on to HandleLoad, so the status seen is the one the module
    // put in and the upload still goes through.
    board().OnSmi(0x1D, [&, svc](uint8_t, const SMI_REG_BLOCK& r) {
        // The record's address comes in two halves, the low 32 bits in word[1] and the high 32
        // bits in word[2].
        const uint8_t* rec = board().Phys(r.word[1] | uint64_t(r.word[2]) << 32, 17);
        Chunk c;
        std::memcpy(&c.phys, rec, 8);
        c.offset = Get32(rec + 8);
        c.size = Get32(rec + 12);
        c.status_in = rec[16];
        chunks.push_back(c);
        regs_seen.push_back(r);
        svc->HandleLoad(r);
    });
    std::vector<uint8_t> capsule(0x1001000);
    // i * 7 alone repeats every 256 bytes and would make all chunks alike. Adding i >> 16 shifts
    // the pattern per chunk: byte 0 of chunk 1 is 1, of chunk 2 it is 2, so swapped neighbours
    // show up.
    for (size_t i = 0; i < capsule.size(); ++i) capsule[i] = uint8_t(i * 7 + (i >> 16));
    EXPECT_TRUE(capsule_upload(capsule.data(), uint32_t(capsule.size())));
    ASSERT_EQ(chunks.size(), 257u);
    for (size_t i = 0; i < 256; ++i) {
        EXPECT_EQ(chunks[i].offset, i * 0x10000);
        EXPECT_EQ(chunks[i].size, 0x10000u);
    }
    // 0x1001000 bytes are 256 chunks of 0x10000 and a rest of 0x1000, which must go out with its
    // true size and not rounded up.
    EXPECT_EQ(chunks[256].offset, 0x1000000u);
    EXPECT_EQ(chunks[256].size, 0x1000u);
    for (const Chunk& c : chunks) {
        // One chunk buffer serves the whole upload, so each piece must be taken over by the
        // firmware before the next is copied in. The status byte is set to 1 anew each time.
        EXPECT_EQ(c.phys, fw_.buffers.capsule_chunk);
        EXPECT_EQ(c.status_in, 1);
    }
    for (const SMI_REG_BLOCK& r : regs_seen) {
        EXPECT_EQ(r.word[1], uint32_t(fw_.buffers.capsule_load));
        EXPECT_EQ(r.word[2], 0u);
    }
    EXPECT_TRUE(fw_.capsule->uploaded() == capsule);
}

TEST_F(CapsuleTest, RefusedChunkEndsUpload) {
    ASSERT_TRUE(setup_capsule_buffers());
    fw_.capsule->faults.refuse_chunk = 3;
    std::vector<uint8_t> capsule(0x50000, 0x42);
    EXPECT_FALSE(capsule_upload(capsule.data(), uint32_t(capsule.size())));
    // Chunks count from 0: 0, 1 and 2 are taken and 3 is refused, which makes four requests. The
    // fifth chunk of this 0x50000-byte capsule is never sent.
    EXPECT_EQ(fw_.capsule->counters.chunks, 4u);
}

TEST_F(CapsuleTest, UploadRefusesNullAndEmpty) {
    ASSERT_TRUE(setup_capsule_buffers());
    uint8_t byte = 0;
    EXPECT_FALSE(capsule_upload(nullptr, 16));
    EXPECT_FALSE(capsule_upload(&byte, 0));
    EXPECT_EQ(fw_.capsule->counters.chunks, 0u);
}

TEST_F(CapsuleTest, VerifyRecordCarriesMethodSevenAndSize) {
    ASSERT_TRUE(setup_capsule_buffers());
    struct Case {
        uint32_t flags;
        uint8_t method;
    };
    // Only UPD_RUNTIME_FLASH picks the method, 4 with it and 2 without; the other flags leave the
    // record unchanged.
    const Case cases[] = {{0, 2},
                          {UPD_VALIDATE_ONLY, 2},
                          {UPD_RUNTIME_FLASH, 4},
                          {UPD_RUNTIME_FLASH | UPD_VALIDATE_ONLY | UPD_PARTIAL, 4}};
    std::vector<uint8_t> record;
    // The record is copied before the handler writes 0, the accepting verdict, into byte 29, so
    // the copy shows what the module sent.
    board().OnSmi(0x1F, [&](uint8_t, const SMI_REG_BLOCK& r) {
        uint8_t* rec = board().Phys(r.word[1], 34);
        record.assign(rec, rec + 34);
        rec[29] = 0;
    });
    for (const Case& c : cases) {
        // Old bytes of 0x77 would show up in the comparison if the module did not clear the record
        // before filling it.
        std::memset(board().Phys(fw_.buffers.capsule_verify), 0x77, 256);
        EXPECT_TRUE(capsule_verify(c.flags, 0x1001000));
        ASSERT_EQ(record.size(), 34u);
        std::vector<uint8_t> expected(34, 0);
        expected[0] = c.method;
        expected[1] = 7;
        Put32(&expected[21], 0x1001000);
        expected[29] = 0xFF;  // no verdict yet: the firmware writes it
        EXPECT_EQ(record, expected) << "flags " << std::hex << c.flags;
    }
    // The handler still accepts whatever it is sent, so the refusal of size 0 comes from the
    // module.
    EXPECT_FALSE(capsule_verify(0, 0));
}

// A verify that the firmware leaves unanswered is no verified capsule.
TEST_F(CapsuleTest, AnUnansweredVerifyFails) {
    ASSERT_TRUE(setup_capsule_buffers());
    board().OnSmi(0x1F, [](uint8_t, const SMI_REG_BLOCK&) {});
    // A zero left in byte 29 would read as acceptance. The call can fail here only if the module
    // puts its own value there before the SMI.
    std::memset(board().Phys(fw_.buffers.capsule_verify), 0, 256);
    EXPECT_FALSE(capsule_verify(0, 0x1001000));
    EXPECT_EQ(SmiCount(0x1F), 1u);
}

TEST_F(CapsuleTest, VerifyFollowsFirmwareStatus) {
    ASSERT_TRUE(setup_capsule_buffers());
    std::vector<uint8_t> capsule(0x1001000, 0);
    std::memcpy(capsule.data(), sim::capsule::kGuid, 16);
    // The header is 0x1000 bytes and the whole capsule 0x1001000, so the 16 MiB image, with its
    // identity record, starts at 0x1000. The fields must be in place before the capsule is sealed.
    Put32(&capsule[16], 0x1000);
    Put32(&capsule[24], 0x1001000);
    sim::image::WriteIdentity(&capsule[0x1000], {});
    ASSERT_TRUE(sim::SealCapsule(capsule.data(), capsule.size()));
    ASSERT_TRUE(capsule_upload(capsule.data(), uint32_t(capsule.size())));
    EXPECT_TRUE(capsule_verify(0, 0x1001000));
    EXPECT_EQ(fw_.capsule->last_method, 2);
    fw_.capsule->faults.refuse_verify = true;
    EXPECT_FALSE(capsule_verify(UPD_RUNTIME_FLASH, 0x1001000));
    // The method has changed from 2 to 4, so the refused request did reach the firmware and the
    // false is its answer.
    EXPECT_EQ(fw_.capsule->last_method, 4);
}

TEST_F(CapsuleTest, ProbeIsAskedOnceAndPositiveAnswerKept) {
    ASSERT_TRUE(setup_capsule_buffers());
    EXPECT_TRUE(capsule_service_present());
    EXPECT_TRUE(capsule_service_present());
    EXPECT_EQ(SmiCount(0x1E), 1u);
    EXPECT_EQ(board().smis.back().regs.word[1], uint32_t(fw_.buffers.capsule_probe));
}

TEST_F(CapsuleTest, ProbeClearsOnly259Bytes) {
    ASSERT_TRUE(setup_capsule_buffers());
    std::vector<uint8_t> seen;
    board().OnSmi(0x1E, [&](uint8_t, const SMI_REG_BLOCK& r) {
        uint8_t* p = board().Phys(r.word[1], 512);
        seen.assign(p, p + 512);
    });
    // The fill comes after the buffers are set up, so zeros seen at the SMI are the probe's own
    // work: bytes 0 to 258 are cleared, 259 to 511 keep 0x99.
    std::memset(board().Phys(fw_.buffers.capsule_probe), 0x99, 512);
    EXPECT_FALSE(capsule_service_present()) << "nothing answered";
    for (int i = 0; i < 259; ++i) ASSERT_EQ(seen[i], 0) << i;
    for (int i = 259; i < 512; ++i) ASSERT_EQ(seen[i], 0x99) << i;
}

TEST_F(CapsuleTest, ProbeNeedsBothFirstBytes) {
    ASSERT_TRUE(setup_capsule_buffers());
    // Only the first byte is answered; the second is still 0 from the clearing, and half a
    // signature must not count.
    board().OnSmi(0x1E, [&](uint8_t, const SMI_REG_BLOCK& r) { board().Phys(r.word[1])[0] = 'C'; });
    EXPECT_FALSE(capsule_service_present());
}

TEST_F(CapsuleTest, NegativeProbeIsCachedForModuleLifetime) {
    // Firmware without the capsule service.
    board().OnSmi(0x1E, [](uint8_t, const SMI_REG_BLOCK&) {});
    ASSERT_TRUE(setup_capsule_buffers());
    EXPECT_FALSE(capsule_service_present());
    // The service appears later: the module keeps its first answer.
    board().OnSmi(0x1E, [svc = fw_.capsule](uint8_t, const SMI_REG_BLOCK& r) { svc->HandleProbe(r); });
    EXPECT_FALSE(capsule_service_present());
    std::vector<uint8_t> capsule(0x1000, 0);
    // Upload and verify both go by the cached answer, so they fail before any request although the
    // service would now respond.
    EXPECT_FALSE(capsule_upload(capsule.data(), 0x1000));
    EXPECT_FALSE(capsule_verify(0, 0x1001000));
    EXPECT_EQ(fw_.capsule->counters.probes, 0u);
    EXPECT_EQ(fw_.capsule->counters.chunks, 0u);
    EXPECT_EQ(fw_.capsule->counters.verifies, 0u);
}

TEST_F(CapsuleTest, ProbeBeforeBuffersAreReadyIsCachedNegative) {
    EXPECT_FALSE(capsule_service_present());
    // With no buffer to hand over, no SMI is raised, yet the negative answer sticks. Buffers must
    // therefore be set up before the first question about the service.
    EXPECT_TRUE(board().smis.empty());
    ASSERT_TRUE(setup_capsule_buffers());
    EXPECT_FALSE(capsule_service_present());
    EXPECT_EQ(fw_.capsule->counters.probes, 0u);
}

TEST_F(CapsuleTest, BuffersAreSetUpOnceAndRetriedUntilReady) {
    const uint64_t chunk = fw_.buffers.capsule_chunk;
    // Only the chunk buffer fails to map, so whatever was obtained before it has to be given back,
    // as the two empty lists check.
    board().map_fault = [chunk](uint64_t phys, uint32_t) { return phys == chunk; };
    EXPECT_FALSE(setup_capsule_buffers());
    EXPECT_TRUE(board().mappings().empty());
    EXPECT_TRUE(board().allocations().empty());
    board().map_fault = nullptr;
    // The count includes the failed attempt, so it is taken here as the base for the retry.
    const uint64_t maps = board().maps_made;
    EXPECT_TRUE(setup_capsule_buffers());
    EXPECT_GT(board().maps_made, maps);
    const uint64_t maps_ready = board().maps_made;
    EXPECT_TRUE(setup_capsule_buffers());
    EXPECT_EQ(board().maps_made, maps_ready) << "once ready, nothing is looked up again";
}

}  // namespace
}  // namespace fmtest

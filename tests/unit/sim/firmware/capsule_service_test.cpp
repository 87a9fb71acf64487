// The simulated capsule service: probe, chunked upload, sealed verification.
#include "firmware/capsule_service.h"
#include "firmware/image_builder.h"

#include <cstring>
#include <string>
#include <vector>

#include "support/board_fixture.h"
#include "support/smi_client.h"

namespace {

using simtest::Get32;
using simtest::PhysBlock;
using simtest::Put32;

// Each byte gives its high nibble first, so 0xBA becomes "ba" and the text compares directly with
// a digest in its printed form.
std::string Hex(const uint8_t* d, size_t n) {
    static const char* digits = "0123456789abcdef";
    std::string s;
    for (size_t i = 0; i < n; ++i) {
        s += digits[d[i] >> 4];
        s += digits[d[i] & 15];
    }
    return s;
}

// The message is input written repeat times over, which keeps the million-byte case out of the
// source; digest is the expected result in lower-case hex.
struct ShaCase {
    std::string input;
    size_t repeat;
    const char* digest;
};

// The message lengths matter more than the text. The 56-byte message leaves no room in its 64-byte
// block for the padding byte and the 8-byte length (56 + 1 + 8 = 65), so the padding spills into a
// second block, and the million-byte message runs through many blocks.
TEST(Sha256, KnownDigests) {
    const ShaCase cases[] = {
        {"", 1, "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        {"abc", 1, "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq", 1,
         "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
        {"a", 1000000, "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
    };
    for (const ShaCase& c : cases) {
        std::string in;
        for (size_t i = 0; i < c.repeat; ++i) in += c.input;
        uint8_t d[32];
        sim::Sha256(reinterpret_cast<const uint8_t*>(in.data()), in.size(), d);
        EXPECT_EQ(Hex(d, 32), c.digest) << c.input.substr(0, 10) << " x" << c.repeat;
    }
}

// A capsule of the board's format: header with GUID, sizes and image offset,
// then an image of a pattern (16 MiB unless a smaller size is asked for,
// which the seal tests use to stay quick).
std::vector<uint8_t> MakeCapsule(uint32_t size = sim::capsule::kImageSize,
                                 const sim::image::IdentitySpec& identity = {}) {
    std::vector<uint8_t> cap(size);
    std::memcpy(cap.data(), sim::capsule::kGuid, 16);
    Put32(&cap[16], sim::capsule::kHeaderSize);
    // The size field counts the whole capsule, header included. SealCapsule() compares it with the
    // buffer length, so a test that changes either one alone gets a refusal.
    Put32(&cap[24], size);
    // Little-endian 0x1000 at offset 28, the image offset.
    cap[28] = 0x00;
    cap[29] = 0x10;
    // The pattern keeps neighbouring stretches of the image different: index 0x1000 gives 126976
    // >> 7 = 992, stored as 0xE0. It has to run before WriteIdentity(), which writes into the same
    // image area and would otherwise be overwritten. A smaller capsule carries the pattern alone
    // and so has no identity record.
    for (size_t i = sim::capsule::kHeaderSize; i < cap.size(); ++i) cap[i] = uint8_t(i * 31 >> 7);
    // A whole capsule names this board in its image's identity record.
    if (size == sim::capsule::kImageSize) sim::image::WriteIdentity(&cap[sim::capsule::kHeaderSize], identity);
    return cap;
}

// The states are walked in order on one buffer: no seal, sealed, changed, cut short. The absence
// of a seal has its own status, separate from a digest that does not match.
TEST(CapsuleSeal, SealedCapsuleChecksAndAnyChangeBreaksIt) {
    std::vector<uint8_t> cap = MakeCapsule(0x41000);
    EXPECT_EQ(sim::CheckCapsuleSeal(cap.data(), cap.size()), sim::capsule::kVerifyNoSeal);
    ASSERT_TRUE(sim::SealCapsule(cap.data(), cap.size()));
    EXPECT_EQ(Get32(&cap[0x40]), sim::capsule::kSealTag);
    // The seal stores the length it covers at 0x48. The last check of this test passes 0x1000
    // bytes fewer than this value.
    EXPECT_EQ(Get32(&cap[0x48]), 0x41000u);
    EXPECT_EQ(sim::CheckCapsuleSeal(cap.data(), cap.size()), sim::capsule::kOk);
    // One flipped bit anywhere, header, seal digest or image, is caught.
    for (size_t at : {size_t(0x1E), size_t(0x55), size_t(0x1000), size_t(0x20000), cap.size() - 1}) {
        // The same bit is flipped back at the end of the pass, so each offset is tested against an
        // otherwise intact capsule. Offset 0x1E lies in a header byte that MakeCapsule() leaves
        // zero, which shows that the seal covers more than the fields in use.
        cap[at] ^= 0x01;
        EXPECT_EQ(sim::CheckCapsuleSeal(cap.data(), cap.size()), sim::capsule::kVerifyBadDigest) << at;
        cap[at] ^= 0x01;
    }
    // A capsule cut short no longer matches the length it was sealed over.
    EXPECT_EQ(sim::CheckCapsuleSeal(cap.data(), cap.size() - 0x1000), sim::capsule::kVerifyBadDigest);
}

TEST(CapsuleSeal, RefusesToSealWhatIsNotThere) {
    // The size field is 0x2000 here, so each call below breaks one condition: no buffer, a buffer
    // shorter than the header, then 0x1FFF bytes against a field of 0x2000.
    std::vector<uint8_t> cap = MakeCapsule(0x2000);
    EXPECT_FALSE(sim::SealCapsule(nullptr, cap.size()));
    EXPECT_FALSE(sim::SealCapsule(cap.data(), 0x800));           // shorter than a header
    EXPECT_FALSE(sim::SealCapsule(cap.data(), cap.size() - 1));  // image size field says more
    // The buffer is now longer than the field says, so the upper bound holds and only the lower
    // bound, the header size, can refuse.
    Put32(&cap[24], 0x10);
    EXPECT_FALSE(sim::SealCapsule(cap.data(), cap.size()));  // covers less than the header
}

// The module's side: probe buffer, load record + chunk buffer, verify record.
class CapsuleServiceTest : public BoardTest {
protected:
    // The base SetUp() must run first because the blocks are allocated on the board it prepares.
    // The SMI handlers are given physical addresses, so each record needs a block with both a phys
    // and a bytes view. The chunk block is 0x10000 bytes, the largest chunk the service accepts.
    void SetUp() override {
        BoardTest::SetUp();
        probe_ = simtest::Alloc(board(), 512);
        load_ = simtest::Alloc(board(), 256);
        chunk_ = simtest::Alloc(board(), 0x10000);
        verify_ = simtest::Alloc(board(), 256);
    }
    // Kept out of SetUp() so that a test can also probe a board without the service. Tests may use
    // service_ only after this call.
    sim::CapsuleService* Install() { return service_ = sim::InstallCapsuleService(board()); }

    // The buffer is cleared before the SMI, so a stale answer from an earlier probe cannot count.
    // Both of the first two bytes must come back nonzero.
    bool Probe() {
        std::memset(probe_.bytes, 0, 259);
        simtest::RaiseSmi(board(), sim::capsule::kSmiProbe, probe_.phys);
        return probe_.bytes[0] && probe_.bytes[1];
    }
    uint8_t Chunk(const uint8_t* bytes, uint32_t offset, uint32_t size) {
        // The copy stops at the size of the chunk block while the record still carries the size as
        // given. That lets ChunkRules ask for 0x10001 bytes without running over the block or the
        // source vector.
        std::memcpy(chunk_.bytes, bytes, size > 0x10000 ? 0x10000 : size);
        uint64_t phys = chunk_.phys;
        // Load record as used here: buffer address at 0 (8 bytes), capsule offset at 8, chunk size
        // at 12, status at 16.
        std::memcpy(load_.bytes, &phys, 8);
        Put32(load_.bytes + 8, offset);
        Put32(load_.bytes + 12, size);
        // The status starts nonzero, so an SMI that nothing answers is not taken for success,
        // which is 0.
        load_.bytes[16] = 1;
        simtest::RaiseSmi(board(), sim::capsule::kSmiLoad, load_.phys);
        return load_.bytes[16];
    }
    // Uploads in 0x10000-byte chunks; the first refused chunk's status.
    uint8_t Upload(const std::vector<uint8_t>& cap) {
        // Offsets rise without gaps from 0, as the service demands. The last chunk takes what is
        // left: the first 256 chunks carry 16 MiB and the 257th the short rest. The loop ends at
        // the first refusal, so no later chunk is sent.
        for (uint32_t off = 0; off < cap.size(); off += 0x10000) {
            uint32_t n = cap.size() - off < 0x10000 ? uint32_t(cap.size() - off) : 0x10000;
            if (uint8_t s = Chunk(&cap[off], off, n)) return s;
        }
        return 0;
    }
    // Fills the verify record and returns its status byte. The method is at 0, the constant at 1,
    // the image size at 21 and the status at 29; the two 32-bit fields are unaligned, so they are
    // written through Put32(). The defaults describe a good request, and a test overrides just the
    // value it wants to be wrong.
    uint8_t Verify(uint8_t method, uint32_t image_size = sim::capsule::kImageSize, uint32_t seven = 7) {
        std::memset(verify_.bytes, 0, 34);
        verify_.bytes[0] = method;
        Put32(verify_.bytes + 1, seven);
        Put32(verify_.bytes + 21, image_size);
        simtest::RaiseSmi(board(), sim::capsule::kSmiVerify, verify_.phys);
        return verify_.bytes[29];
    }

    sim::CapsuleService* service_ = nullptr;
    PhysBlock probe_, load_, chunk_, verify_;
};

// The first probe runs on a board without the service and leaves the cleared buffer as it was. The
// count of 1 therefore belongs to the second probe alone.
TEST_F(CapsuleServiceTest, ProbeAnswersOnlyWhenInstalled) {
    EXPECT_FALSE(Probe());
    Install();
    EXPECT_TRUE(Probe());
    EXPECT_EQ(service_->counters.probes, 1u);
}

TEST_F(CapsuleServiceTest, SealedCapsuleUploadedIn257ChunksVerifiesWithBothMethods) {
    Install();
    std::vector<uint8_t> cap = MakeCapsule();
    ASSERT_TRUE(sim::SealCapsule(cap.data(), cap.size()));
    ASSERT_EQ(Upload(cap), 0);
    EXPECT_EQ(service_->counters.chunks, 257u);
    EXPECT_TRUE(service_->uploaded() == cap);
    // Method 2 verifies and also stages the capsule for a restart. Method 4, run below on the same
    // upload, succeeds too but leaves staged_for_restart false, so a verification does not use up
    // the upload and the last method decides the staging.
    EXPECT_EQ(Verify(2), 0);
    EXPECT_TRUE(service_->verified);
    EXPECT_TRUE(service_->staged_for_restart);
    EXPECT_EQ(Verify(4), 0);
    EXPECT_EQ(service_->last_method, 4);
    EXPECT_FALSE(service_->staged_for_restart);
}

// One departure from a good request, with the status it must produce. The flag seal picks the
// sealed or the unsealed capsule as the base, and image_size and seven go into the verify record
// unchanged.
struct VerifyCase {
    const char* name;
    void (*spoil)(std::vector<uint8_t>& cap);  // after sealing
    bool seal;
    uint8_t method;
    uint32_t image_size;
    uint32_t seven;
    uint8_t status;
};

TEST_F(CapsuleServiceTest, RefusesWhatDoesNotVerify) {
    // The wrong GUID and wrong header size cases also break the seal, yet they expect
    // kVerifyBadHeader: the header is judged before the digest. The last case claims 0x1000000
    // bytes, less than the whole capsule that was uploaded.
    const VerifyCase cases[] = {
        {"tampered image byte", [](std::vector<uint8_t>& c) { c[0x700000] ^= 0x80; }, true, 2, sim::capsule::kImageSize,
         7, sim::capsule::kVerifyBadDigest},
        {"tampered digest", [](std::vector<uint8_t>& c) { c[0x50] ^= 1; }, true, 4, sim::capsule::kImageSize, 7,
         sim::capsule::kVerifyBadDigest},
        {"unsealed", [](std::vector<uint8_t>&) {}, false, 2, sim::capsule::kImageSize, 7, sim::capsule::kVerifyNoSeal},
        {"wrong GUID", [](std::vector<uint8_t>& c) { c[3] ^= 1; }, true, 2, sim::capsule::kImageSize, 7,
         sim::capsule::kVerifyBadHeader},
        {"wrong header size", [](std::vector<uint8_t>& c) { Put32(&c[16], 0x800); }, true, 2, sim::capsule::kImageSize,
         7, sim::capsule::kVerifyBadHeader},
        {"method 3", [](std::vector<uint8_t>&) {}, true, 3, sim::capsule::kImageSize, 7,
         sim::capsule::kVerifyBadMethod},
        {"no constant 7", [](std::vector<uint8_t>&) {}, true, 2, sim::capsule::kImageSize, 0,
         sim::capsule::kVerifyBadRecord},
        {"size not what arrived", [](std::vector<uint8_t>&) {}, true, 2, 0x1000000, 7, sim::capsule::kVerifyIncomplete},
    };
    Install();
    // Building and sealing happen once, and each case spoils its own copy, so no change carries
    // over to the next case.
    const std::vector<uint8_t> unsealed = MakeCapsule();
    std::vector<uint8_t> sealed = unsealed;
    ASSERT_TRUE(sim::SealCapsule(sealed.data(), sealed.size()));
    for (const VerifyCase& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<uint8_t> cap = c.seal ? sealed : unsealed;
        c.spoil(cap);
        // Every upload begins at offset 0, which makes the service start over, so one installed
        // service can run through all the cases.
        ASSERT_EQ(Upload(cap), 0);
        EXPECT_EQ(Verify(c.method, c.image_size, c.seven), c.status);
        EXPECT_FALSE(service_->verified);
        EXPECT_FALSE(service_->staged_for_restart);
    }
    // Each case adds exactly one refusal, whichever check raised it: 8 cases, 8 refusals.
    EXPECT_EQ(service_->counters.verifies_refused, sizeof cases / sizeof cases[0]);
}

// Sealed is not enough: the image must be this platform's, as its identity
// record says.
TEST_F(CapsuleServiceTest, RefusesASealedCapsuleForAnotherPlatform) {
    struct PlatformCase {
        const char* name;
        void (*change)(sim::image::IdentitySpec& id);
        uint8_t status;
    };
    // The "model with more" case appends "-X" to the right model, so a match on the leading
    // characters is not enough. Dropping the record or its GUID gives the same status as a wrong
    // value.
    const PlatformCase cases[] = {
        {"this board", [](sim::image::IdentitySpec&) {}, sim::capsule::kOk},
        {"board code XX", [](sim::image::IdentitySpec& id) { id.board_code = "XX"; }, sim::capsule::kVerifyOtherBoard},
        {"board code Q7311", [](sim::image::IdentitySpec& id) { id.board_code = "Q7311"; },
         sim::capsule::kVerifyOtherBoard},
        {"another model", [](sim::image::IdentitySpec& id) { id.model = "KV-ORBIT-Z900-M-STUDIO"; },
         sim::capsule::kVerifyOtherBoard},
        {"model with more", [](sim::image::IdentitySpec& id) { id.model += "-X"; }, sim::capsule::kVerifyOtherBoard},
        {"another vendor", [](sim::image::IdentitySpec& id) { id.vendor = "OTHR"; }, sim::capsule::kVerifyOtherBoard},
        {"no record", [](sim::image::IdentitySpec& id) { id.record = false; }, sim::capsule::kVerifyOtherBoard},
        {"no GUID", [](sim::image::IdentitySpec& id) { id.guid = false; }, sim::capsule::kVerifyOtherBoard},
    };
    Install();
    for (const PlatformCase& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh spec on each pass holds the default identity, so a case changes only what its
        // lambda touches.
        sim::image::IdentitySpec id;
        c.change(id);
        std::vector<uint8_t> cap = MakeCapsule(sim::capsule::kImageSize, id);
        ASSERT_TRUE(sim::SealCapsule(cap.data(), cap.size()));
        // The seal is intact in every case, so a refusal below can come only from the identity.
        // The change is made before sealing for that reason.
        EXPECT_EQ(sim::CheckCapsuleSeal(cap.data(), cap.size()), sim::capsule::kOk);
        ASSERT_EQ(Upload(cap), 0);
        EXPECT_EQ(Verify(2), c.status);
        EXPECT_EQ(service_->verified, c.status == sim::capsule::kOk);
    }
}

TEST_F(CapsuleServiceTest, VerifyWithoutUploadAndAfterPartialUploadFails) {
    Install();
    // With nothing uploaded, the requested image size cannot have arrived.
    EXPECT_EQ(Verify(2), sim::capsule::kVerifyIncomplete);
    std::vector<uint8_t> cap = MakeCapsule();
    ASSERT_TRUE(sim::SealCapsule(cap.data(), cap.size()));
    // Sends 16 chunks, 1 MiB of the 16 MiB and more that Verify() asks for by default. Each chunk
    // is accepted; only the total is wrong.
    for (uint32_t off = 0; off < 0x100000; off += 0x10000) ASSERT_EQ(Chunk(&cap[off], off, 0x10000), 0);
    EXPECT_EQ(Verify(2), sim::capsule::kVerifyIncomplete);
}

TEST_F(CapsuleServiceTest, ChunkRules) {
    Install();
    std::vector<uint8_t> bytes(0x10000, 0xAB);
    // Nothing has been received yet, so the only offset that can be accepted is 0.
    EXPECT_EQ(Chunk(bytes.data(), 0x10000, 0x10000), sim::capsule::kLoadOutOfOrder);
    EXPECT_EQ(Chunk(bytes.data(), 0, 0), sim::capsule::kLoadBadSize);
    EXPECT_EQ(Chunk(bytes.data(), 0, 0x10001), sim::capsule::kLoadBadSize);
    EXPECT_EQ(Chunk(bytes.data(), 0, 0x10000), 0);
    // A chunk must start where the received bytes end. After 0x10000 and 0x8000 bytes the next
    // offset is 0x18000, so sending 0x10000 again is out of order and adds nothing.
    EXPECT_EQ(Chunk(bytes.data(), 0x10000, 0x8000), 0);
    EXPECT_EQ(Chunk(bytes.data(), 0x10000, 0x8000), sim::capsule::kLoadOutOfOrder);  // a repeat
    EXPECT_EQ(service_->uploaded().size(), 0x18000u);
    // This offset is also out of order, since 0x18000 is due. The answer is kLoadBadSize because
    // the end, 0xFFF800 + 0x10000 = 0x100F800, is checked before the order.
    EXPECT_EQ(Chunk(bytes.data(), 0xFFF800, 0x10000), sim::capsule::kLoadBadSize);  // past the end
    // Offset 0 starts again.
    EXPECT_EQ(Chunk(bytes.data(), 0, 0x100), 0);
    EXPECT_EQ(service_->uploaded().size(), 0x100u);
    // A chunk buffer that is not memory.
    uint64_t nowhere = 0x20;
    // The record is filled by hand because Chunk() always points it at the real chunk block.
    // Offset 0x100 is the one due after the 0x100 bytes just accepted and the size is valid, which
    // leaves the buffer address as the only error.
    std::memcpy(load_.bytes, &nowhere, 8);
    Put32(load_.bytes + 8, 0x100);
    Put32(load_.bytes + 12, 0x100);
    load_.bytes[16] = 1;
    simtest::RaiseSmi(board(), sim::capsule::kSmiLoad, load_.phys);
    EXPECT_EQ(load_.bytes[16], sim::capsule::kLoadBadBuffer);
}

TEST_F(CapsuleServiceTest, InjectedRefusals) {
    Install();
    std::vector<uint8_t> cap = MakeCapsule();
    ASSERT_TRUE(sim::SealCapsule(cap.data(), cap.size()));
    // The index counts from 0, so 256 is the 257th chunk. The chunks counter includes the refused
    // one, and the value -1 set further down turns the fault off.
    service_->faults.refuse_chunk = 256;  // the short last one
    EXPECT_EQ(Upload(cap), sim::capsule::kLoadRefused);
    EXPECT_EQ(service_->counters.chunks, 257u);
    EXPECT_EQ(service_->counters.chunks_refused, 1u);
    service_->faults.refuse_chunk = -1;
    ASSERT_EQ(Upload(cap), 0);
    // The capsule is sealed and fully uploaded, so the refusal can come only from the fault.
    service_->faults.refuse_verify = true;
    EXPECT_EQ(Verify(2), sim::capsule::kVerifyRefused);
    EXPECT_FALSE(service_->verified);
}

TEST_F(CapsuleServiceTest, NewUploadDropsAnEarlierVerification) {
    Install();
    std::vector<uint8_t> cap = MakeCapsule();
    ASSERT_TRUE(sim::SealCapsule(cap.data(), cap.size()));
    ASSERT_EQ(Upload(cap), 0);
    ASSERT_EQ(Verify(2), 0);
    // One accepted chunk at offset 0 is enough to drop both flags. Otherwise the old verdict would
    // stand for bytes that are being replaced.
    ASSERT_EQ(Chunk(cap.data(), 0, 0x10000), 0);
    EXPECT_FALSE(service_->verified);
    EXPECT_FALSE(service_->staged_for_restart);
}

}  // namespace

// Updates replayed against a recording kept in recordings/full_update.txt:
// the POST codes, every port write and SMI (as a digest), the flash requests
// the firmware saw, the progress records the utility's callback got, the
// final flash (as a digest), the block count, status and message. A change
// to the module that alters any of these shows as a differing line.
//
// To record again after an intended change: BSP_RECORD=1 ./unit_flashmod
// --gtest_filter='Recording*'; the file is rewritten in the source tree. On a
// mismatch the recording made is written beside the test program as
// full_update.actual.txt.
#include <cstdio>
#include <fstream>
#include <sstream>

#include "firmware/capsule_service.h"
#include "support/update_fixture.h"

namespace {

using namespace updtest;
using namespace flashmod;

// Runs whole updates on the simulated board, turns what the board saw into text and compares it
// with a stored file. Record does one run, from a fresh board through check and update to the
// finished text; the test joins the texts in table order and either writes them as the new
// recording or reports the first difference. Long sequences go in as a count and a digest, so a
// difference there tells that the sequence changed but not where.
std::string RecordingPath() {
    std::string here = __FILE__;
    return here.substr(0, here.find_last_of('/')) + "/recordings/full_update.txt";
}

std::string Hex(const uint8_t* bytes, size_t n) {
    std::string out;
    // Two hex digits and the terminator snprintf writes.
    char two[3];
    for (size_t i = 0; i < n; ++i) {
        std::snprintf(two, sizeof two, "%02x", bytes[i]);
        out += two;
    }
    return out;
}

std::string Sha256Hex(const std::string& text) {
    uint8_t digest[32];
    sim::Sha256(reinterpret_cast<const uint8_t*>(text.data()), text.size(), digest);
    return Hex(digest, sizeof digest);
}

std::string Sha256Hex(const std::vector<uint8_t>& bytes) {
    uint8_t digest[32];
    sim::Sha256(bytes.data(), bytes.size(), digest);
    return Hex(digest, sizeof digest);
}

// One run; its flags go to both the check and the update, and changed picks the capsule.
struct RecordedRun {
    const char* name;
    uint32_t flags;
    img::ImageRecipe installed;
    bool changed;                                   // the capsule holds the changed image
    std::function<void(sim::FlashFaults&)> faults;  // may be empty
};

img::ImageRecipe BoardWithOwnRecords() {
    img::ImageRecipe s;
    s.bsa_seed = 7;
    s.records_seed = 7;
    return s;
}

class RecordingTest : public UpdateTest {
protected:
    // Check and update as a flash utility runs them, then everything the
    // board saw, as text.
    std::string Record(const RecordedRun& run) {
        Fresh();
        Install(run.installed);
        // The faults are set on the flash of the firmware that Install has just put in place, so
        // this has to follow it.
        if (run.faults) run.faults(fw_.flash->faults);
        std::vector<uint8_t> cap = run.changed ? ChangedCapsule() : DefaultCapsule();
        ZUVO_caller_id = kFlashingCaller;
        std::ostringstream out;
        out << "run " << run.name << "\n";
        // The hex setting stays with the stream, so the decimal counts switch it to dec and back.
        out << std::hex;
        out << "flags 0x" << run.flags << "\n";
        const uint32_t checked = Check(cap, run.flags, 0x5000);
        out << "check status 0x" << checked << " block_count " << std::dec << ZUVO_block_count << std::hex << "\n";
        // After a failed check the update is not run and its line repeats the check's status.
        const uint32_t updated = checked == STATUS_OK ? Update(cap, run.flags, 0x5000) : checked;
        out << "update status 0x" << updated << " block_count " << std::dec << ZUVO_block_count << std::hex << "\n";
        out << "message \"" << Message() << "\"\n";

        out << "post";
        for (uint8_t code : board().post_codes) out << " " << unsigned(code);
        out << "\n";

        // Port writes and SMIs, in order, with the register blocks.
        std::ostringstream ports;
        ports << std::hex;
        size_t port_writes = 0;
        for (const sim::Access& a : board().log) {
            if (a.op == sim::Op::PortOut) {
                ports << "out " << a.addr << " " << a.value << "\n";
                ++port_writes;
            }
        }
        // The SMI lines follow all the port lines, so the digest covers the order within each
        // group.
        for (const sim::Board::SmiCall& s : board().smis) {
            ports << "smi " << s.port << " " << unsigned(s.value);
            for (uint32_t w : s.regs.word) ports << " " << w;
            ports << "\n";
        }
        out << "port writes " << std::dec << port_writes << " smis " << board().smis.size() << std::hex << " sha256 "
            << Sha256Hex(ports.str()) << "\n";

        std::ostringstream requests;
        requests << std::hex;
        size_t by_command[5] = {};
        for (const sim::FlashRequestRecord& r : fw_.flash->requests) {
            requests << unsigned(r.command) << " " << r.buffer << " " << r.high_word << " " << r.offset << " "
                     << r.count << " " << unsigned(r.error) << (r.clear_nv ? " clearnv" : "")
                     << (r.dropped ? " dropped" : "") << "\n";
            // The commands run from enable, 0x20, to disable, 0x24, which gives the indexes 0 to
            // 4; a further command would need a larger array and a label of its own below.
            ++by_command[r.command - sim::flash::kCmdEnable];
        }
        out << std::dec << "requests enable " << by_command[0] << " read " << by_command[1] << " erase "
            << by_command[2] << " write " << by_command[3] << " disable " << by_command[4] << " sha256 "
            << Sha256Hex(requests.str()) << "\n";

        std::ostringstream progress;
        progress << std::hex;
        for (const sim::Board::CallbackCall& c : board().callbacks) {
            const FLASH_PROGRESS& p = c.record;
            progress << c.callback << " " << p.buffer << " " << p.offset << " " << p.count << " " << p.checksum << " "
                     << unsigned(p.command) << "\n";
        }
        out << "progress records " << board().callbacks.size() << " sha256 " << Sha256Hex(progress.str()) << "\n";

        out << "capsule chunks " << fw_.capsule->counters.chunks << " verifies " << fw_.capsule->counters.verifies
            << "\n";
        // The labels are CMOS indexes in hex, while the values print in decimal, as the request
        // counts left out in dec.
        out << "cmos 6e " << unsigned(board().cmos[0x6E]) << " 78 " << unsigned(board().cmos[0x78]) << "\n";
        out << "flash sha256 " << Sha256Hex(Flash()) << "\n";
        ExpectOnlyKeptResources();
        return out.str();
    }
};

TEST_F(RecordingTest, UpdatesMatchTheirRecording) {
    // The order and names of the runs are part of the recording, so adding, moving or renaming one
    // calls for a new recording.
    const RecordedRun runs[] = {
        {"full update", 0, BoardWithOwnRecords(), true, nullptr},
        {"full update of the installed image", 0, img::ImageRecipe(), false, nullptr},
        {"full update, ClearNV, whole FV_BACKUP, FTM flag", UPD_CLEAR_NVRAM | UPD_WHOLE_FV_BACKUP | UPD_SET_FTM_FLAG,
         BoardWithOwnRecords(), true, nullptr},
        {"partial update", UPD_PARTIAL, BoardWithOwnRecords(), true, nullptr},
        {"partial update with FV_US_MAIN and NVRAM", UPD_PARTIAL | UPD_REPLACE_US_MAIN | UPD_CLEAR_NVRAM,
         BoardWithOwnRecords(), true, nullptr},
        {"full update with a write error in FV_MAIN", 0, BoardWithOwnRecords(), true,
         [](sim::FlashFaults& f) { f.write_error_blocks = {0x734}; }},
    };
    std::string actual;
    for (const RecordedRun& run : runs) {
        SCOPED_TRACE(run.name);
        actual += Record(run);
    }

    const std::string path = RecordingPath();
    // Any value of the variable, even an empty one, selects recording. The test then counts as
    // skipped, so rewriting the file is not mistaken for a passed comparison.
    if (std::getenv("BSP_RECORD")) {
        std::ofstream(path, std::ios::binary) << actual;
        GTEST_SKIP() << "recorded " << path;
    }
    std::ifstream in(path, std::ios::binary);
    ASSERT_TRUE(in) << "no recording at " << path;
    std::stringstream expected;
    expected << in.rdbuf();
    // The comparison of the whole texts comes first; the walk below serves to find the place to
    // report.
    if (expected.str() == actual) return;

    std::ofstream("full_update.actual.txt", std::ios::binary) << actual;
    std::istringstream want(expected.str()), got(actual);
    std::string w, g;
    for (int line = 1;; ++line) {
        // Both streams are read on each turn, even when one has ended, which keeps the two texts
        // on the same line number.
        const bool more_w = bool(std::getline(want, w)), more_g = bool(std::getline(got, g));
        if (!more_w && !more_g) break;
        // The second condition catches an extra blank line, which as text equals the cleared
        // string of the ended stream.
        if (w != g || more_w != more_g) {
            ADD_FAILURE() << "line " << line << " differs from " << path << "\n  recorded: " << w
                          << "\n  now:      " << g << "\n(the whole recording made is in full_update.actual.txt)";
            break;
        }
        // getline leaves its string alone when the stream already stood at its end, so without
        // clearing, the last line of the shorter text could be compared again.
        w.clear();
        g.clear();
    }
}

}  // namespace

// tunerctl serve as a program, over HTTP on 127.0.0.1: its documents, the
// guarded change, bad requests, and its memory over many requests. The same
// tests run against tunerctl.exe under Wine (serve_wine_main.cpp).
#include <regex>
#include <set>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "serve_process.h"
#include "text_format.h"

namespace {

using serve_test::ServeProcess;

nlohmann::json Parse(const httplib::Result& r) {
    if (!r) return nullptr;
    return nlohmann::json::parse(r->body, nullptr, false);
}

// What `tunerctl list --json` describes of each item, read from the board file
// the server holds (both only read it).
nlohmann::json ListedItems(const std::string& board) {
    std::string out;
    EXPECT_EQ(serve_test::RunProgram(serve_test::Tunerctl(board, {"list", "--json"}), &out), 0) << out;
    nlohmann::json list = nlohmann::json::parse(out, nullptr, false);
    return list.is_object() ? list["items"] : nlohmann::json::array();
}

class Served : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(server_.started()) << server_.Console(); }
    ServeProcess server_{{}, {}};
};

TEST_F(Served, DataJsonHoldsEveryRegisteredItemAndTheReadings) {
    nlohmann::json listed = ListedItems(server_.board());
    ASSERT_GT(listed.size(), 100u);
    httplib::Client c = server_.Client();
    httplib::Result r = c.Get("/data.json");
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 200);
    EXPECT_EQ(r->get_header_value("Content-Type"), "application/json");
    nlohmann::json doc = Parse(r);
    ASSERT_TRUE(doc.is_object()) << r->body.substr(0, 200);
    EXPECT_TRUE(
        std::regex_match(doc["time"].get<std::string>(), std::regex(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z)")));
    // Every registered item, in order, described as `list --json` describes it.
    ASSERT_EQ(doc["items"].size(), listed.size());
    for (size_t i = 0; i < listed.size(); ++i) {
        SCOPED_TRACE(listed[i]["id"].dump());
        for (auto& [key, value] : listed[i].items()) {
            // Where list says that an item exchanges a buffer, a read that
            // succeeded shows what the buffer held.
            if (key == "buffer" && doc["items"][i]["ok"] == true)
                EXPECT_TRUE(doc["items"][i][key].is_object()) << doc["items"][i].dump();
            else
                EXPECT_EQ(doc["items"][i][key], value) << key;
        }
        EXPECT_TRUE(doc["items"][i].contains("status")) << "and what was read";
    }
    // The readings as `tunerctl readings --json` groups them.
    std::string out;
    ASSERT_EQ(serve_test::RunProgram(serve_test::Tunerctl(server_.board(), {"readings", "--json"}), &out), 0) << out;
    nlohmann::json readings = nlohmann::json::parse(out, nullptr, false);
    ASSERT_TRUE(readings.is_object()) << out;
    ASSERT_EQ(doc["readings"].size(), readings["readings"].size());
    for (auto& [kind, list] : readings["readings"].items()) {
        SCOPED_TRACE(kind);
        ASSERT_EQ(doc["readings"][kind].size(), list.size());
        for (size_t i = 0; i < list.size(); ++i) {
            EXPECT_EQ(doc["readings"][kind][i]["id"], list[i]["id"]);
            EXPECT_TRUE(doc["readings"][kind][i]["value"].is_number()) << doc["readings"][kind][i].dump();
        }
    }
    // One item alone is the item of the document.
    for (const nlohmann::json& item : {doc["items"].front(), doc["items"].back(), doc["readings"]["fans"][0]}) {
        std::string id = item["id"];
        SCOPED_TRACE(id);
        nlohmann::json one = Parse(c.Get(("/api/items/" + id).c_str()));
        ASSERT_TRUE(one.is_object());
        EXPECT_EQ(one["item"]["id"], id);
        EXPECT_EQ(one["item"]["name"], item["name"]);
    }
}

TEST_F(Served, MetricsParseAsTheTextFormatAndHoldEveryReading) {
    httplib::Client c = server_.Client();
    httplib::Result r = c.Get("/metrics");
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 200);
    EXPECT_EQ(r->get_header_value("Content-Type"), "text/plain; version=0.0.4; charset=utf-8");
    serve_test::Metrics m;
    std::string error;
    ASSERT_TRUE(serve_test::ParseMetrics(r->body, &m, &error)) << error << "\n" << r->body;
    // Every reading of /data.json, by its kind's family and label.
    nlohmann::json doc = Parse(c.Get("/data.json"));
    ASSERT_TRUE(doc.is_object());
    // The unit of each kind's readings and the factor to the family's base unit.
    struct Family {
        const char *kind, *name, *label, *unit;
    } families[] = {{"temperatures", "bsp_temperature_celsius", "sensor", "C"},
                    {"fans", "bsp_fan_rpm", "fan", "rpm"},
                    {"voltages", "bsp_voltage_volts", "rail", "V"}};
    size_t samples = 0;
    for (const Family& f : families) {
        SCOPED_TRACE(f.kind);
        ASSERT_FALSE(doc["readings"][f.kind].empty());
        for (const nlohmann::json& reading : doc["readings"][f.kind]) {
            SCOPED_TRACE(reading.dump());
            ASSERT_EQ(reading["unit"], f.unit);
            double v = 0;
            ASSERT_TRUE(serve_test::FindMetric(m, f.name, f.label, reading["name"], &v)) << r->body;
            EXPECT_DOUBLE_EQ(v, reading["value"].get<double>()) << "both from the same sample";
            ++samples;
        }
        EXPECT_EQ(m.families[f.name].type, "gauge");
    }
    EXPECT_EQ(m.samples.size(), samples + 1) << "the readings and the sample time";
}

// The item changed in these tests: a VRM option, index 2 ("Level 3") as the
// board ships.
constexpr char kItem[] = "0E080020";
constexpr int kShipped = 2, kNew = 4;

int ItemValue(ServeProcess& s) {
    nlohmann::json one = Parse(s.Client().Get((std::string("/api/items/") + kItem).c_str()));
    return one.is_object() && one["item"].contains("read") ? one["item"]["read"]["index"].get<int>() : -1;
}

httplib::Result PostChange(ServeProcess& s, const httplib::Headers& headers, const std::string& body,
                           const char* type = "application/json") {
    return s.Client().Post("/api/set", headers, body, type);
}

std::string ChangeBody(int value) { return nlohmann::json{{"id", kItem}, {"value", value}}.dump(); }

TEST(ServedReadOnly, RefusesEveryChange) {
    ServeProcess s({}, {});
    ASSERT_TRUE(s.started()) << s.Console();
    EXPECT_NE(s.Console().find("read-only"), std::string::npos);
    httplib::Result r = PostChange(s, {{"Origin", s.origin()}, {"X-Tunerctl-Token", "0123"}}, ChangeBody(kNew));
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 403);
    EXPECT_NE(Parse(r)["error"].get<std::string>().find("read-only"), std::string::npos) << r->body;
    EXPECT_EQ(ItemValue(s), kShipped);
}

TEST(ServedWithChanges, RefusesWithoutTheTokenOrFromElsewhereAndTakesTheRightOne) {
    ServeProcess s({}, {"--allow-set"});
    ASSERT_TRUE(s.started()) << s.Console();
    ASSERT_EQ(s.token().size(), 64u) << s.Console();
    const std::string own = s.origin(), token = s.token();
    std::string wrong = token;
    wrong[63] = wrong[63] == '0' ? '1' : '0';
    struct Case {
        const char* what;
        httplib::Headers headers;
        const char* type;
        const char* reason;
    } cases[] = {
        {"no token", {{"Origin", own}}, "application/json", "needs the token"},
        {"wrong token", {{"Origin", own}, {"X-Tunerctl-Token", wrong}}, "application/json", "wrong token"},
        {"another origin",
         {{"Origin", "http://evil.example"}, {"X-Tunerctl-Token", token}},
         "application/json",
         "not the server's own page"},
        {"no origin", {{"X-Tunerctl-Token", token}}, "application/json", "Origin"},
        {"a form post",
         {{"Origin", own}, {"X-Tunerctl-Token", token}},
         "application/x-www-form-urlencoded",
         "Content-Type"},
        {"plain text", {{"Origin", own}, {"X-Tunerctl-Token", token}}, "text/plain", "Content-Type"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        httplib::Result r = PostChange(s, c.headers, ChangeBody(kNew), c.type);
        ASSERT_TRUE(r);
        EXPECT_EQ(r->status, 403);
        nlohmann::json body = Parse(r);
        ASSERT_TRUE(body.is_object()) << r->body;
        EXPECT_NE(body["error"].get<std::string>().find(c.reason), std::string::npos) << r->body;
        EXPECT_EQ(ItemValue(s), kShipped) << "a refused change changes nothing";
    }
    httplib::Result r = PostChange(s, {{"Origin", own}, {"X-Tunerctl-Token", token}}, ChangeBody(kNew));
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 200) << r->body;
    EXPECT_EQ(ItemValue(s), kNew) << "the page's next sample shows the change";
    EXPECT_TRUE(s.WaitConsole(std::string("change from 127.0.0.1: set ") + kItem)) << s.Console();
    // Another process reads the board file while the server runs, and sees it.
    std::string out;
    EXPECT_EQ(serve_test::RunProgram(serve_test::Tunerctl(s.board(), {"get", kItem}), &out), 0) << out;
    EXPECT_NE(out.find("Level 5 (index 4)"), std::string::npos) << out;
    // The server is the board's one writer while it runs.
    out.clear();
    EXPECT_EQ(serve_test::RunProgram(serve_test::Tunerctl(s.board(), {"--wait", "0", "set", kItem, "1"}), &out), 8)
        << out;
    EXPECT_EQ(s.Stop(), 0) << s.Console();
    // Stopped, the board file still holds the change.
    out.clear();
    EXPECT_EQ(serve_test::RunProgram(serve_test::Tunerctl(s.board(), {"get", kItem}), &out), 0) << out;
    EXPECT_NE(out.find("Level 5 (index 4)"), std::string::npos) << out;
}

TEST(ServedWithChanges, BadRequestsGetAReasonAndTheServerGoesOn) {
    ServeProcess s({}, {"--allow-set"});
    ASSERT_TRUE(s.started()) << s.Console();
    const httplib::Headers ok = {{"Origin", s.origin()}, {"X-Tunerctl-Token", s.token()}};
    struct Case {
        const char* what;
        const char* method;  // GET, POST (a change with the right headers), DELETE
        std::string path, body;
        int status;
        const char* reason;
    } cases[] = {
        {"unknown path", "GET", "/no/such/page", "", 404, "no such page"},
        {"not an Id", "GET", "/api/items/zz", "", 400, "hexadecimal"},
        {"no such item", "GET", "/api/items/12345678", "", 404, "no item 12345678"},
        {"malformed JSON", "POST", "/api/set", "{\"id\": \"0E080020\", \"value\": ", 400, "malformed JSON"},
        {"not an object", "POST", "/api/set", "[1, 2]", 400, "JSON object"},
        {"no value", "POST", "/api/set", "{\"id\": \"0E080020\"}", 400, "value"},
        {"an Id that is not hex", "POST", "/api/set", "{\"id\": \"CPU\", \"value\": 1}", 400, "hexadecimal"},
        {"unknown item", "POST", "/api/set", "{\"id\": \"12345678\", \"value\": 1}", 404, "no item 12345678"},
        {"not an option", "POST", "/api/set", "{\"id\": \"0E080020\", \"value\": 99}", 400, "not an option"},
        {"negative", "POST", "/api/set", "{\"id\": \"0E080020\", \"value\": -1}", 400, "not an option"},
        {"index out of range", "POST", "/api/set", "{\"id\": \"030E0014\", \"value\": 99}", 400, "outside the range"},
        {"value out of range", "POST", "/api/set", "{\"id\": \"030E0014\", \"value\": \"5V\"}", 400,
         "outside the range"},
        {"a reading", "POST", "/api/set", "{\"id\": \"06030012\", \"value\": 1}", 400, "reading"},
        {"not a value of the item", "POST", "/api/set", "{\"id\": \"0E080020\", \"value\": \"Level 99\"}", 400,
         "not an option"},
        {"bad operation", "POST", "/api/set", "{\"id\": \"0E080020\", \"value\": 1, \"operation\": \"now\"}", 400,
         "operation"},
        {"oversized body", "POST", "/api/set", std::string(64 * 1024, ' '), 413, "too large"},
        {"wrong method", "DELETE", "/data.json", "", 404, "no such page"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        httplib::Client client = s.Client();
        httplib::Result r = std::string(c.method) == "GET" ? client.Get(c.path.c_str())
                            : std::string(c.method) == "POST"
                                ? client.Post(c.path.c_str(), ok, c.body, "application/json")
                                : client.Delete(c.path.c_str());
        ASSERT_TRUE(r) << httplib::to_string(r.error());
        EXPECT_EQ(r->status, c.status) << r->body;
        nlohmann::json body = Parse(r);
        ASSERT_TRUE(body.is_object()) << r->body;
        EXPECT_NE(body["error"].get<std::string>().find(c.reason), std::string::npos) << r->body;
        httplib::Result after = s.Client().Get("/data.json");
        ASSERT_TRUE(after) << "the server stopped answering";
        EXPECT_EQ(after->status, 200);
    }
    EXPECT_EQ(ItemValue(s), kShipped);
    EXPECT_EQ(s.Stop(), 0) << s.Console();
}

// Not a speed test: the figures go into the test's output for the record, and
// the resident memory must not grow with the number of requests.
TEST_F(Served, ThousandsOfRequestsInARowLeaveTheMemoryFlat) {
    const char* paths[] = {"/data.json",          "/metrics",     "/history.json", "/",
                           "/api/items/06030012", "/history.csv", "/no/such/page"};
    const int kPaths = int(sizeof paths / sizeof paths[0]);
    httplib::Client c = server_.Client();
    // The server's threads and their allocator arenas come into use over the
    // first two thousand or so requests; after that the figure should stay.
    long start = serve_test::ResidentKiB(server_.pid());
    for (int i = 0; i < 3000; ++i) ASSERT_TRUE(c.Get(paths[i % kPaths]));
    long before = serve_test::ResidentKiB(server_.pid());
    // Two thousand more: a response body kept per request (a page or a
    // data.json document is tens of KiB) would add well over the bound below,
    // while the allocator's own settling on a loaded machine stays under it.
    const int kMeasured = 2000;
    int answered = 0;
    for (int i = 0; i < kMeasured; ++i) {
        httplib::Result r = c.Get(paths[i % kPaths]);
        if (r && (r->status == 200 || r->status == 404)) ++answered;
    }
    long after = serve_test::ResidentKiB(server_.pid());
    EXPECT_EQ(answered, kMeasured);
    ASSERT_GT(before, 0);
    std::printf(
        "resident memory of tunerctl serve: %ld KiB at start, %ld KiB after 3000 requests, %ld KiB after %d more "
        "(%+ld KiB)\n",
        start, before, after, kMeasured, after - before);
    RecordProperty("rss_before_kib", int(before));
    RecordProperty("rss_after_kib", int(after));
#if defined(__SANITIZE_ADDRESS__)
    // The sanitizer keeps freed memory in quarantine: the figure says nothing here.
    GTEST_SKIP() << "resident memory is not the program's under AddressSanitizer";
#endif
    EXPECT_LT(after - before, 6144) << "memory grows with requests";
}

TEST_F(Served, AnInterruptStopsItCleanly) {
    EXPECT_EQ(server_.Stop(), 0);
    EXPECT_NE(server_.Console().find("interrupt: stopping"), std::string::npos) << server_.Console();
    EXPECT_NE(server_.Console().find("stopped"), std::string::npos) << server_.Console();
}

}  // namespace

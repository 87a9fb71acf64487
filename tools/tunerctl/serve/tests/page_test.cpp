// The monitoring page in a real browser: headless Chromium loads it from a
// server on a free port of 127.0.0.1, runs its script, and the DOM it leaves
// must show every group of items and a reading whose value changed between
// two samples with both values inside its minimum and maximum. The
// screenshots stay in serve-page/ of the build tree.
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <regex>
#include <set>
#include <thread>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "serve_process.h"

namespace {

using serve_test::ServeProcess;

// A browser profile of its own, removed afterwards.
class Profile {
public:
    Profile() {
        char path[] = "/tmp/serve-page-XXXXXX";
        if (mkdtemp(path)) path_ = path;
    }
    ~Profile() {
        if (!path_.empty()) {
            std::string out;
            serve_test::RunProgram({"/bin/rm", "-rf", path_}, &out, 30);
        }
    }
    const std::string& path() const { return path_; }

private:
    std::string path_;
};

std::vector<std::string> Chromium(const Profile& profile, const std::vector<std::string>& extra,
                                  const std::string& url) {
    std::vector<std::string> argv = {CHROMIUM_BINARY, "--headless", "--no-sandbox", "--disable-gpu", "--no-first-run",
                                     "--disable-extensions", "--disable-sync", "--hide-scrollbars",
                                     "--user-data-dir=" + profile.path(),
                                     // timers and fetches of the page run for this long before the dump
                                     "--virtual-time-budget=4000"};
    argv.insert(argv.end(), extra.begin(), extra.end());
    argv.push_back(url);
    return argv;
}

struct Change {
    std::string id;
    double first = 0, second = 0;
};

// Polls /data.json (at most 20 s) until a reading differs from the first sample.
bool FindChangedReading(ServeProcess& s, nlohmann::json* doc, Change* change) {
    nlohmann::json first;
    for (int poll = 0; poll < 40; ++poll) {
        httplib::Result r = s.Client().Get("/data.json");
        if (!r) return false;
        nlohmann::json d = nlohmann::json::parse(r->body, nullptr, false);
        if (!d.is_object()) return false;
        *doc = d;
        if (first.is_null()) first = d;
        for (auto& [kind, list] : d["readings"].items())
            for (size_t i = 0; i < list.size(); ++i) {
                const nlohmann::json &now = list[i], &then = first["readings"][kind][i];
                if (now["value"].is_number() && then["value"].is_number() && now["value"] != then["value"]) {
                    *change = {now["id"], then["value"].get<double>(), now["value"].get<double>()};
                    return true;
                }
            }
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
    }
    return false;
}

// The value of attribute name in the element whose id is id, or "".
std::string Attribute(const std::string& dom, const std::string& id, const std::string& name) {
    std::smatch m;
    std::regex element("<[a-z]+ [^>]*id=\"" + id + "\"[^>]*>");
    if (!std::regex_search(dom, m, element)) return "";
    std::string tag = m[0];
    std::regex attribute(name + "=\"([^\"]*)\"");
    return std::regex_search(tag, m, attribute) ? std::string(m[1]) : "";
}

bool IsPng(const std::string& path, size_t* size) {
    std::ifstream f(path, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    *size = bytes.size();
    return bytes.size() > 8 && bytes.compare(0, 8, "\x89PNG\r\n\x1a\n") == 0;
}

TEST(Page, ShowsEveryGroupAndAChangingReadingInChromium) {
    ServeProcess s({}, {"--allow-set"});
    ASSERT_TRUE(s.started()) << s.Console();
    nlohmann::json doc;
    Change change;
    ASSERT_TRUE(FindChangedReading(s, &doc, &change)) << "no reading changed between two samples in 20 s";
    std::set<std::string> groups;
    for (const nlohmann::json& item : doc["items"]) groups.insert(item["group"]);
    ASSERT_GT(groups.size(), 5u);

    Profile profile;
    ASSERT_FALSE(profile.path().empty());
    std::string dom;
    ASSERT_EQ(serve_test::RunProgram(Chromium(profile, {"--dump-dom"}, s.origin() + "/"), &dom, 90), 0) << dom;
    for (const std::string& g : groups) {
        SCOPED_TRACE(g);
        EXPECT_NE(dom.find("data-group=\"" + g + "\""), std::string::npos) << "the page lacks the group";
    }
    // The reading's card: its history holds both samples.
    std::string card = "reading-" + change.id;
    SCOPED_TRACE(card + " changed from " + std::to_string(change.first) + " to " + std::to_string(change.second));
    std::string lo = Attribute(dom, card, "data-min"), hi = Attribute(dom, card, "data-max");
    ASSERT_FALSE(lo.empty()) << dom.substr(0, 4000);
    ASSERT_FALSE(hi.empty());
    EXPECT_LE(std::stod(lo), std::min(change.first, change.second));
    EXPECT_GE(std::stod(hi), std::max(change.first, change.second));
    EXPECT_LT(std::stod(lo), std::stod(hi));
    EXPECT_GE(std::stoi(Attribute(dom, card, "data-samples")), 2);
    EXPECT_NE(dom.find("<polyline class=\"trace\""), std::string::npos) << "no plot was drawn";
    // With --allow-set the page offers the token field and the change buttons.
    EXPECT_NE(dom.find("<button type=\"button\">set</button>"), std::string::npos);

    // Screenshots: a phone's width and a desktop's.
    struct Shot {
        const char* file;
        const char* size;
    } shots[] = {{"page-narrow.png", "--window-size=412,2000"}, {"page-wide.png", "--window-size=1280,1400"}};
    std::string out;
    serve_test::RunProgram({"/bin/mkdir", "-p", SERVE_PAGE_DIR}, &out, 10);
    for (const Shot& shot : shots) {
        SCOPED_TRACE(shot.file);
        std::string path = std::string(SERVE_PAGE_DIR) + "/" + shot.file;
        unlink(path.c_str());
        ASSERT_EQ(
            serve_test::RunProgram(Chromium(profile, {shot.size, "--screenshot=" + path}, s.origin() + "/"), &out, 90),
            0)
            << out;
        size_t size = 0;
        EXPECT_TRUE(IsPng(path, &size)) << path;
        EXPECT_GT(size, 20000u) << "an empty page";
        std::printf("screenshot: %s (%zu bytes)\n", path.c_str(), size);
    }
    EXPECT_EQ(s.Stop(), 0) << s.Console();
}

}  // namespace

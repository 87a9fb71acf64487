// The server's parts without a board: token, change gate, history, metrics,
// and the route table's answers that need no sample.
#include <cmath>

#include <gtest/gtest.h>

#include "text_format.h"
#include "tools/tunerctl/serve/guard.h"
#include "tools/tunerctl/serve/history.h"
#include "tools/tunerctl/serve/metrics.h"
#include "tools/tunerctl/serve/routes.h"
#include "tools/tunerctl/serve/token.h"

namespace {

using serve::Reading;
using serve::ReadingKind;

// Two tokens are made because one constant string would meet the length and alphabet checks. The
// alphabet holds only lower-case letters, which matters because SameToken tells case apart.
TEST(Token, IsSixtyFourHexDigitsAndNewEachTime) {
    std::string a, b, error;
    ASSERT_TRUE(serve::MakeToken(&a, &error)) << error;
    ASSERT_TRUE(serve::MakeToken(&b, &error)) << error;
    EXPECT_EQ(a.size(), 64u);
    EXPECT_EQ(a.find_first_not_of("0123456789abcdef"), std::string::npos) << a;
    EXPECT_NE(a, b);
}

// Each refused text is a near miss of the token. The first-byte and last-byte cases catch a
// comparison that skips either end, and the 31-character and 33-character cases catch one that
// looks only at the shared length.
TEST(Token, SameTokenOnlyForTheSameText) {
    const std::string token = "0123456789abcdef0123456789abcdef";
    struct Case {
        std::string given;
        bool same;
    } cases[] = {
        {token, true},
        {"0123456789abcdef0123456789abcdee", false},  // last byte
        {"1123456789abcdef0123456789abcdef", false},  // first byte
        {token.substr(0, 31), false},                 // a prefix
        {token + "0", false},                         // longer
        {"", false},
        {"0123456789ABCDEF0123456789ABCDEF", false},  // case matters
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.given);
        EXPECT_EQ(serve::SameToken(c.given, token), c.same);
    }
    // As plain text the two are equal, yet the answer must be false. Otherwise a gate whose token
    // was left empty would match a request that sends an empty one.
    EXPECT_FALSE(serve::SameToken("", "")) << "no token is never a match";
}

// An escape that is not complete stays in the path as it was sent instead of failing the request.
// In the second case %30, %32 and %30 become 0, 2 and 0, so 0E + 0 + 800 + 2 + 0 gives 0E080020.
// In "/%%41" the first percent sign is followed by "%4", which is no hexadecimal pair, so it is
// kept, and the second one turns 41 into A.
TEST(Routes, DecodePathTakesTwoHexDigitsAfterPercent) {
    struct Case {
        const char* sent;
        const char* decoded;
    } cases[] = {
        {"/data.json", "/data.json"},
        {"/api/items/0E%30800%32%30", "/api/items/0E080020"},
        {"/a%2Fb", "/a/b"},
        {"/a%2fb", "/a/b"},
        {"/a+b", "/a+b"},    // a plus in a path
        {"/100%", "/100%"},  // nothing after it
        {"/%4", "/%4"},      // one digit
        {"/%zz1", "/%zz1"},  // not hexadecimal
        {"/%%41", "/%A"},    // the second '%' starts the escape
        {"%41%42%43", "ABC"},
        {"", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sent);
        EXPECT_EQ(serve::DecodePath(c.sent), c.decoded);
    }
}

// The answers of the table that read no sample: the page's files, unknown
// pages and methods, a change to a read-only server, the refusals.
TEST(Routes, AnswersWithoutASample) {
    serve::ChangeGate gate;  // read-only
    std::vector<std::string> logged;
    // The null pointer stands where the source of samples goes, so a case that needs a sample does
    // not belong in this table. The callback holds a reference to logged, which is declared before
    // routes and therefore outlives it.
    serve::Routes routes(nullptr, gate, [&logged](const std::string& line) { logged.push_back(line); });
    // The port must agree with the Host header that each request below carries.
    routes.SetPort(8080);
    // A known path with the wrong method is answered as an unknown page, 404 and not 405. HEAD
    // gets the same body as GET at this level.
    struct Case {
        const char *method, *path;
        int status;
        const char* type;  // prefix of the Content-Type
        const char* holds;
    } cases[] = {
        {"GET", "/", 200, "text/html", "<html"},
        {"HEAD", "/", 200, "text/html", "<html"},
        {"GET", "/index.html", 200, "text/html", "<html"},
        {"GET", "/app.js", 200, "text/javascript", "data.json"},
        {"GET", "/style.css", 200, "text/css", "{"},
        {"GET", "/no/such/page", 404, "application/json", "no such page: /no/such/page"},
        {"GET", "/api/items/03060013/more", 404, "application/json", "no such page"},
        {"GET", "/api/set", 404, "application/json", "no such page: /api/set"},
        {"POST", "/data.json", 404, "application/json", "no such page: /data.json"},
        {"DELETE", "/data.json", 404, "application/json", "no such page"},
        {"POST", "/api/set", 403, "application/json", "read-only"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.method) + " " + c.path);
        serve::HttpRequest req;
        req.method = c.method;
        req.path = c.path;
        req.headers = {{"content-type", "application/json"}, {"Host", "127.0.0.1:8080"}};
        serve::HttpResponse res = routes.Answer(req);
        EXPECT_EQ(res.status, c.status);
        // With a start position of 0, rfind tries only the beginning of the string, so this is a
        // prefix test that lets parameters such as a charset follow the type.
        EXPECT_EQ(res.content_type.rfind(c.type, 0), 0u) << res.content_type;
        EXPECT_NE(res.body.find(c.holds), std::string::npos) << res.body.substr(0, 200);
    }
    // Of the eleven requests only the POST to /api/set is a refused change, so the unknown pages
    // must leave no line. The check is an ASSERT because logged[0] is read next.
    ASSERT_EQ(logged.size(), 1u) << "the refused change, on the console";
    EXPECT_NE(logged[0].find("refused: the server is read-only"), std::string::npos) << logged[0];
    // The path shows up only in the 404 reason. Status 431 gets the general wording with its
    // number in it.
    struct Refused {
        int status;
        const char* reason;
    } refused[] = {{400, "malformed request"},
                   {404, "no such page: /x"},
                   {413, "the request body is too large"},
                   {431, "request refused (HTTP 431)"}};
    for (const Refused& r : refused) {
        SCOPED_TRACE(r.status);
        serve::HttpResponse res = serve::Routes::Refusal(r.status, "/x");
        EXPECT_EQ(res.status, r.status);
        EXPECT_EQ(res.content_type, "application/json");
        // The whole body is compared, which fixes the order of the keys, the lack of blanks and
        // the final line feed. For 400 it is {"error":"malformed request","status":400} and a line
        // feed.
        EXPECT_EQ(res.body,
                  "{\"error\":\"" + std::string(r.reason) + "\",\"status\":" + std::to_string(r.status) + "}\n");
    }
}

// The type counts without regard to case, up to the first semicolon and without the blanks around
// it. It must then match as a whole: application/jsonp fails although it begins with the right
// text, and the multipart case fails because the JSON type stands only in a parameter.
TEST(Gate, ContentTypeIsJsonWithOrWithoutParameters) {
    struct Case {
        const char* value;
        bool json;
    } cases[] = {
        {"application/json", true},
        {"Application/JSON", true},
        {"application/json; charset=utf-8", true},
        {" application/json ;x=1", true},
        {"text/plain", false},
        {"application/x-www-form-urlencoded", false},
        {"application/jsonp", false},
        {"", false},
        {"multipart/form-data; a=application/json", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        EXPECT_EQ(serve::IsJsonContentType(c.value), c.json);
    }
}

TEST(Gate, HostNamesThisServer) {
    struct Case {
        const char* host;
        bool own;
    } cases[] = {
        {"127.0.0.1:8080", true},
        {"localhost:8080", true},
        {"LocalHost:8080", true},
        {"[::1]:8080", true},
        {"192.168.1.20:8080", true},
        {"desk:8080", true},
        {"127.0.0.1:8081", false},
        {"127.0.0.1", false},
        {"evil.example:8080", false},
        {"127.0.0.1.nip.io:8080", false},
        {"256.0.0.1:8080", false},
        {"[::1]", false},
        {"", false},
        {":8080", false},
        {"1.2.3:8080", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.host);
        EXPECT_EQ(serve::IsOwnHost(c.host, 8080, "desk"), c.own);
    }
}

// Each refused case starts from the accepted first one and spoils one condition, so the reason can
// be tied to it. The exception is the name that points here: Origin and Host both change and agree
// with each other, so comparing the two would not be enough to refuse it.
TEST(Gate, RefusesEveryChangeThatLacksOneCondition) {
    serve::ChangeGate open;
    open.allow_set = true;
    open.token = "feedface";
    open.port = 8080;
    // The copy keeps the token and the port, so its refusal can only come from allow_set.
    serve::ChangeGate closed = open;
    closed.allow_set = false;
    const std::string json = "application/json", form = "text/plain";
    const std::string host = "127.0.0.1:8080", other_host = "evil.example:8080";
    const std::string origin = "http://127.0.0.1:8080", other = "http://evil.example:8080",
                      https = "https://127.0.0.1:8080";
    // The wrong token has the right length and differs in the last digit only.
    const std::string token = "feedface", wrong = "feedfacf";
    struct Case {
        const char* what;
        const serve::ChangeGate* gate;
        // These are pointers because null stands for a header that was not sent, which is not the
        // same as an empty one.
        const std::string *type, *origin, *host, *token;
        const char* reason;  // "" when accepted
    } cases[] = {
        {"all there", &open, &json, &origin, &host, &token, ""},
        {"read-only", &closed, &json, &origin, &host, &token, "read-only"},
        {"no content type", &open, nullptr, &origin, &host, &token, "Content-Type: application/json"},
        {"a form", &open, &form, &origin, &host, &token, "Content-Type: application/json"},
        {"no origin", &open, &json, nullptr, &host, &token, "Origin"},
        {"another origin", &open, &json, &other, &host, &token, "is not the server's own page"},
        {"another scheme", &open, &json, &https, &host, &token, "is not the server's own page"},
        {"a name that points here", &open, &json, &other, &other_host, &token, "Host"},
        {"no host", &open, &json, &origin, nullptr, &token, "Host"},
        {"no token", &open, &json, &origin, &host, nullptr, "needs the token"},
        {"wrong token", &open, &json, &origin, &host, &wrong, "wrong token"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The four pointers have one type, so the compiler does not notice a swap. The order must
        // stay content type, origin, host, token.
        std::string reason = serve::RefuseChange(*c.gate, {c.type, c.origin, c.host, c.token});
        // The accepted case needs its own branch: find("") succeeds in every string, so a refusal
        // would pass the search below.
        if (*c.reason == '\0')
            EXPECT_EQ(reason, "");
        else
            EXPECT_NE(reason.find(c.reason), std::string::npos) << reason;
    }
}

// With ok false the value is only a filler, and the tests below check that it does not show up as
// a measurement.
Reading Make(uint32_t id, const char* name, ReadingKind kind, double value, bool ok = true) {
    Reading r;
    r.id = id;
    r.name = name;
    r.kind = kind;
    r.value = value;
    r.ok = ok;
    return r;
}

// Five rows go into a history of three, so the rows at 0 and 1000 ms with the values 100 and 101
// are dropped. The minimum of 102 shows that it is taken over the rows still kept.
TEST(History, KeepsTheNewestRowsOnly) {
    serve::History h(3);
    for (int i = 0; i < 5; ++i) h.Add(1000 * i, {Make(1, "A", ReadingKind::Fan, 100 + i)});
    EXPECT_EQ(h.Rows(), 3u);
    nlohmann::json j = h.ToJson();
    EXPECT_EQ(j["times"], nlohmann::json({2000, 3000, 4000}));
    EXPECT_EQ(j["readings"][0]["values"], nlohmann::json({102.0, 103.0, 104.0}));
    EXPECT_EQ(j["readings"][0]["min"], 102.0);
    EXPECT_EQ(j["readings"][0]["max"], 104.0);
}

TEST(History, AGapIsNullAndLeftOutOfMinAndMax) {
    serve::History h(10);
    h.Add(0, {Make(1, "A", ReadingKind::Temperature, 40), Make(2, "B", ReadingKind::Voltage, 1.2)});
    // The failed reading carries the value 0. If it were counted, the minimum of A would be 0 and
    // not 40.
    h.Add(1000, {Make(1, "A", ReadingKind::Temperature, 0, false), Make(2, "B", ReadingKind::Voltage, 1.25)});
    h.Add(2000, {Make(2, "B", ReadingKind::Voltage, 1.1)});  // A missing altogether
    nlohmann::json a = h.ToJson()["readings"][0];
    EXPECT_EQ(a["id"], "00000001");
    EXPECT_EQ(a["unit"], "C");
    // Both kinds of gap, a failed reading and one left out of the row, give null. The list
    // therefore keeps one entry per time and stays aligned with the times.
    EXPECT_EQ(a["values"], nlohmann::json({40.0, nullptr, nullptr}));
    EXPECT_EQ(a["min"], 40.0);
    EXPECT_EQ(a["max"], 40.0);
    EXPECT_EQ(h.ToJson()["readings"][1]["min"], 1.1);
}

// Name and unit are joined before quoting, so the unit ends up inside the quotes, and each inner
// quote is doubled. A failed reading leaves its cell empty rather than 0, and 1500 ms after the
// epoch is written as 00:00:01.500Z.
TEST(History, CsvHasOneLinePerSampleAndQuotesNames) {
    serve::History h(10);
    h.Add(0, {Make(1, "CPU", ReadingKind::Temperature, 45), Make(2, "Odd, \"name\"", ReadingKind::Fan, 0, false)});
    h.Add(1500, {Make(1, "CPU", ReadingKind::Temperature, 45.5), Make(2, "Odd, \"name\"", ReadingKind::Fan, 980)});
    EXPECT_EQ(h.ToCsv(),
              "time,CPU (C),\"Odd, \"\"name\"\" (rpm)\"\r\n"
              "1970-01-01T00:00:00.000Z,45,\r\n"
              "1970-01-01T00:00:01.500Z,45.5,980\r\n");
}

TEST(Metrics, OneFamilyPerKindInBaseUnitsWithEscapedLabels) {
    serve::Sample s;
    s.time_ms = 1700000000123;
    // The second rail's name holds a quote, a backslash and a line feed, the characters that must
    // be escaped in a label. The parser undoes the escapes, so the table below expects the name as
    // it stands here.
    s.values = {Make(0x06030012, "CPU", ReadingKind::Temperature, 45.5),
                Make(0x06040013, "CPU Fan", ReadingKind::Fan, 1250),
                Make(0x06020061, "+12V", ReadingKind::Voltage, 12.096),
                Make(0x06020062, "odd \"rail\" \\ with\nbreak", ReadingKind::Voltage, 5),
                Make(0x06030015, "CPU Package", ReadingKind::Temperature, 0, false)};
    std::string text = serve::MetricsText(s);
    serve_test::Metrics m;
    std::string error;
    ASSERT_TRUE(serve_test::ParseMetrics(text, &m, &error)) << error << "\n" << text;
    struct Case {
        const char *name, *label, *value;
        double expected;
    } cases[] = {
        {"bsp_temperature_celsius", "sensor", "CPU", 45.5},
        {"bsp_fan_rpm", "fan", "CPU Fan", 1250},
        {"bsp_voltage_volts", "rail", "+12V", 12.096},
        {"bsp_voltage_volts", "rail", "odd \"rail\" \\ with\nbreak", 5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        double v = 0;
        // Both rails are in the same family, so only the label value tells their samples apart.
        ASSERT_TRUE(serve_test::FindMetric(m, c.name, c.label, c.value, &v)) << text;
        EXPECT_DOUBLE_EQ(v, c.expected);
        EXPECT_EQ(m.families[c.name].type, "gauge");
        EXPECT_FALSE(m.families[c.name].help.empty());
    }
    double v;
    // A sample of 0 here would read as a real temperature of 0 degrees, so the failed reading has
    // to be absent.
    EXPECT_FALSE(serve_test::FindMetric(m, "bsp_temperature_celsius", "sensor", "CPU Package", &v))
        << "a reading without a value has no sample";
    EXPECT_EQ(m.samples.size(), 5u);  // four readings and the timestamp
}

// The metrics tests rely on ParseMetrics to find bad output, so it must itself be shown to fail.
// Each text is close to a valid one and breaks the rule named beside it.
TEST(Metrics, TheReaderRefusesBrokenText) {
    const char* broken[] = {
        "x 1\n",                                     // no TYPE
        "# TYPE x gauge\nx{a=\"b} 1\n",              // open quote
        "# TYPE x gauge\nx{a=\"b\"} one\n",          // not a number
        "# TYPE x gauge\nx 1",                       // no final line feed
        "# TYPE x gauge\n# TYPE x gauge\nx 1\n",     // twice
        "# TYPE x gauge\nx{a=\"line\nbreak\"} 1\n",  // raw line feed in a label
    };
    for (const char* text : broken) {
        SCOPED_TRACE(text);
        serve_test::Metrics m;
        std::string error;
        EXPECT_FALSE(serve_test::ParseMetrics(text, &m, &error));
    }
}

}  // namespace

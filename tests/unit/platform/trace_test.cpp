// The trace formatter and Trace.
#include <cctype>
#include <cstring>
#include <functional>
#include <string>

#include "platform/trace.h"
#include "support/board_fixture.h"

namespace {

// Both numbers go to every call made from the table; a format that takes fewer ignores the rest.
struct FormatCase {
    const char* name;
    const char* format;
    uint32_t a, b;  // up to two numeric arguments
    const char* expected;
};

// Several rows differ from printf. Width counts digits without the sign, so -42 at width 5 gets
// three pad characters and comes out six long, with blanks placed after the sign. %x prints
// upper-case digits, a carriage return is dropped before a line feed is expanded, and an unknown
// conversion leaves its argument for the next one, so "%q%d" prints the 9.
const FormatCase kCases[] = {
    {"zero flag width 8", "%08X", 0x13060056, 0, "13060056"},
    {"zero flag pads", "%08X", 0x600A0, 0, "000600A0"},
    {"width without zero flag pads blanks", "%8X", 0x600A0, 0, "   600A0"},
    {"unsigned width 10", "%10u", 7, 0, "         7"},
    {"width never truncates", "%2X", 0x12345, 0, "12345"},
    {"several zeros then width", "%0012x", 0xAB, 0, "0000000000AB"},
    {"lower-case x gives upper-case digits", "%x", 255, 0, "FF"},
    {"hex zero", "%X", 0, 0, "0"},
    {"hex all ones", "%X", 0xFFFFFFFF, 0, "FFFFFFFF"},
    {"negative decimal", "%d", uint32_t(-5), 0, "-5"},
    {"most negative decimal", "%d", 0x80000000, 0, "-2147483648"},
    {"largest unsigned", "%u", 0xFFFFFFFF, 0, "4294967295"},
    {"decimal zero", "%d", 0, 0, "0"},
    {"zero padding goes after the sign", "%05d", uint32_t(-42), 0, "-00042"},
    {"blank padding goes after the sign", "%5d", uint32_t(-42), 0, "-   42"},
    {"character takes the low byte", "%c", 0x141, 0, "A"},
    {"width has no effect on a character", "%4c", 'z', 0, "z"},
    {"percent sign", "100%%", 0, 0, "100%"},
    {"width has no effect on a percent sign", "%5%", 0, 0, "%"},
    {"line feed becomes CR LF", "a\nb", 0, 0, "a\r\nb"},
    {"carriage return is dropped", "a\r\nb", 0, 0, "a\r\nb"},
    {"lone carriage return is dropped", "a\rb", 0, 0, "ab"},
    {"trailing percent ends the output", "100%", 0, 0, "100"},
    {"percent and width at the end ends the output", "7%08", 0, 0, "7"},
    {"unknown conversion takes no argument", "%q%d", 9, 0, "9"},
    {"arguments in order", "%x-%u", 0x1F, 31, "1F-31"},
    {"invalid status trace", "item %08X GetItem function return invalid status\n", 0x600A0, 0,
     "item 000600A0 GetItem function return invalid status\r\n"},
    {"empty format", "", 0, 0, ""},
};

class TraceFormatCase : public ::testing::TestWithParam<FormatCase> {};

TEST_P(TraceFormatCase, Formats) {
    const FormatCase& c = GetParam();
    EXPECT_STREQ(TraceFormat(c.format, c.a, c.b), c.expected) << c.format;
}

INSTANTIATE_TEST_SUITE_P(Table, TraceFormatCase, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<FormatCase>& info) {
                             // GoogleTest accepts only letters, digits and underscores in a
                             // parameter name, and the names must be unique. Two rows whose names
                             // differ only in punctuation would clash here.
                             std::string n;
                             for (const char* p = info.param.name; *p; ++p)
                                 n += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
                             return n;
                         });

TEST(TraceFormat, AppendsAString) {
    EXPECT_STREQ(TraceFormat("<%s> %d", "abc", 3), "<abc> 3");
    // Width has no effect on a string, so no blanks appear before "ab".
    EXPECT_STREQ(TraceFormat("%8s|", "ab"), "ab|");
}

// A result is valid only until the next formatting call: the second call overwrites the text that
// the first pointer refers to.
TEST(TraceFormat, ReturnsTheOneStaticBuffer) {
    const char* first = TraceFormat("one");
    const char* second = TraceFormat("two");
    EXPECT_EQ(first, second);
    EXPECT_STREQ(first, "two");
}

// The null answer lies outside the shared buffer, so a result obtained earlier still reads the
// same.
TEST(TraceFormat, NullFormatLeavesTheBufferIntact) {
    const char* buffer = TraceFormat("previous %d", 1);
    const char* result = TraceFormat(nullptr);
    EXPECT_STREQ(result, "Null");
    EXPECT_NE(result, buffer);
    EXPECT_STREQ(buffer, "previous 1");
}

// Output longer than the buffer is cut at 127 characters and terminated; the
// sanitizer build also sees any write past the buffer's end.
TEST(TraceFormat, LongOutputIsCutAndTerminated) {
    const std::string plain(300, 'x');
    const std::string feeds(200, '\n');
    const std::string long_string(200, 'y');
    const std::string dots(125, '.');
    // Grows in pairs to 128 characters and is cut to 127 for the comparison, so the expected text
    // ends in a carriage return whose line feed did not fit.
    std::string crlf;
    while (crlf.size() < 127) crlf += "\r\n";
    struct LongCase {
        const char* name;
        // A callable lets each row pass its own kinds of argument. The captured strings live in
        // the test body, and the returned pointer refers to the formatter's static buffer, not to
        // the temporary format string.
        std::function<const char*()> format;
        std::string expected;
    };
    // In the last row 125 dots leave room for two characters, so 4294967295 is cut to "42". In the
    // padding row "ab" leaves room for 125 of the blanks.
    const LongCase cases[] = {
        {"plain text", [&] { return TraceFormat(plain.c_str()); }, std::string(127, 'x')},
        {"line feeds", [&] { return TraceFormat(feeds.c_str()); }, crlf.substr(0, 127)},
        {"blank padding", [] { return TraceFormat("ab%200d", 1); }, "ab" + std::string(125, ' ')},
        {"zero padding", [] { return TraceFormat("%0300X", 1); }, std::string(127, '0')},
        {"string", [&] { return TraceFormat("%s", long_string.c_str()); }, std::string(127, 'y')},
        {"number across the end", [&] { return TraceFormat((dots + "%u").c_str(), 4294967295u); }, dots + "42"},
    };
    for (const LongCase& c : cases) {
        SCOPED_TRACE(c.name);
        const char* out = c.format();
        ASSERT_EQ(std::strlen(out), size_t(TRACE_BUFFER_SIZE - 1));
        EXPECT_EQ(std::string(out), c.expected);
    }
}

class TraceOutput : public BoardTest {};

// One call makes one entry whether or not the format ends in a line feed; the second line shows
// that no line ending is added.
TEST_F(TraceOutput, SendsOneLinePerCall) {
    Trace("to initialize item %08X\n", 0x030600A0u);
    Trace("x = %d", -1);
    ASSERT_EQ(board().debug_lines.size(), 2u);
    EXPECT_EQ(board().debug_lines[0], "to initialize item 030600A0\r\n");
    EXPECT_EQ(board().debug_lines[1], "x = -1");
}

TEST_F(TraceOutput, NullFormatSendsNull) {
    Trace(nullptr);
    ASSERT_EQ(board().debug_lines.size(), 1u);
    EXPECT_EQ(board().debug_lines[0], "Null");
}

}  // namespace

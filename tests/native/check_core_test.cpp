/*
 * Tests the checker's core. CheckFxt and CheckText turn a file's bytes into a FileReport, which
 * holds findings, an optional null reason and a verdict. Printed renders each report through
 * FindingText and VerdictText under the name "f", so each case compares a single string. Further
 * tests cover finding levels, the JSON lines written for tools, escaping of odd file names, count
 * wording, the keys of the Quorlet loader's JSON, and the command-line parser.
 */
#include <gtest/gtest.h>

#include <string>
#include <variant>
#include <vector>

#include "command_line.h"
#include "file_check.h"
#include "loader_result.h"
#include "report_text.h"

using namespace std::string_literals;

namespace {

// Everything orvo-check prints for the report, one line each.
std::string Printed(const FileReport& report) {
  std::string printed;
  // Findings come first, in the order the report holds them. The null reason follows when set, and
  // the verdict comes last.
  for (const Finding& finding : report.findings) printed += FindingText("f", finding) + "\n";
  if (report.nullReason) printed += FindingText("f", *report.nullReason) + "\n";
  // An empty verdict adds no line, so a report can end on its findings or null reason alone.
  if (const std::string verdict = VerdictText("f", report); !verdict.empty())
    printed += verdict + "\n";
  return printed;
}

// One input and the whole text Printed must give for it; name only labels a failed case.
struct Case {
  const char* name;
  std::string bytes;
  std::string printed;
};

TEST(CheckFxt, FindingsAndVerdicts) {
  const Case cases[] = {
      {"entries", "B 2\r\nA 1\n", "f: 2 entries\n"},
      {"one entry, comments and blanks", "# c\n; c\n \t\nK v", "f: 1 entry\n"},
      {"empty", "", "f: no entry line: the loader gives null\n"},
      {"only comments and lines without a blank", "#x y\nWORD\n",
       "f:2: skipped: no blank after trimming\nf: no entry line: the loader gives null\n"},
      {"a tab in place of the blank", "K v\nKEY\tvalue\n",
       "f:2: skipped: no blank after trimming (a tab does not separate key from value)\n"
       "f: 1 entry\n"},
      {"a tab in the key", "KEY\tsub value\n",
       "f:1:4: key KEY\\tsub holds a tab: a tab does not separate key from value\nf: 1 entry\n"},
      {"a key three times", "A 1\nB 2\nA 3\n A 4\n",
       "f:3: key A repeats line 1; the later line wins\n"
       "f:4: key A repeats line 3; the later line wins\nf: 2 entries\n"},
      {"not UTF-8 in a comment", "K v\n# caf\xE9\n",
       "f:2:6: not UTF-8 (byte 0xE9): the loader gives null\n"},
      {"a surrogate's encoding", "K \xED\xA0\x80\n",
       "f:1:3: not UTF-8 (byte 0xED): the loader gives null\n"},
      {"byte-order mark before an entry", "\xEF\xBB\xBFK v\n",
       "f:1: the file starts with a byte-order mark, which becomes part of the first key\n"
       "f: 1 entry\n"},
      {"byte-order mark before a comment: an entry", "\xEF\xBB\xBF# note\n",
       "f:1: the file starts with a byte-order mark, which becomes part of the first key\n"
       "f: 1 entry\n"},
      {"byte-order mark before a word", "\xEF\xBB\xBFWORD\nK v\n",
       "f:1: the file starts with a byte-order mark, which the loader reads as part of the first "
       "line\nf:1: skipped: no blank after trimming\nf: 1 entry\n"},
      {"carriage returns alone", "A 1\rB 2\rC 3\r",
       "f: no line feed, 3 carriage returns: the whole file is one line\nf: 1 entry\n"},
      {"a zero byte is content", "K\0v w\n"s, "f: 1 entry\n"},
      {"findings in line order, whichever pass found them", "A 1\nA 2\nWORD\n",
       "f:2: key A repeats line 1; the later line wins\nf:3: skipped: no blank after trimming\n"
       "f: 1 entry\n"},
      {"byte-order marks that start later lines",
       "A 1\n \xEF\xBB\xBF"
       "B 2\n\xEF\xBB\xBF# joined\n",
       "f:2:2: a byte-order mark starts this line and becomes part of its key\n"
       "f:3:1: a byte-order mark starts this line and becomes part of its key\nf: 3 entries\n"},
      {"lone carriage returns in a value and a key", "K one\rtwo\nL\rM v\n",
       "f:1:6: a carriage return without a line feed after it stays in the value: it ends no "
       "line\nf:2:2: a carriage return without a line feed after it stays in the key: it ends no "
       "line\nf: 2 entries\n"},
      {"a lone carriage return that trimming drops", "K v\r\r\n", "f: 1 entry\n"},
      {"white space that looks like the blank, in keys", "K\xC2\xA0X v\nE\xE2\x80\x83M v\nV\vT v\n",
       "f:1:2: key K\xC2\xA0X holds a no-break space (U+00A0), which looks like a blank: only the "
       "blank separates key from value\nf:2:2: key E\xE2\x80\x83M holds an em space (U+2003), "
       "which looks like a blank: only the blank separates key from value\nf:3:2: key V\\x0BT "
       "holds a vertical tab (U+000B), which looks like a blank: only the blank separates key "
       "from value\nf: 3 entries\n"},
      {"U+180E is no white space", "\xE1\xA0\x8Ek v\n", "f: 1 entry\n"},
  };
  // The loop runs every case inside one test, so the streamed name shows which case failed.
  for (const Case& c : cases) EXPECT_EQ(Printed(CheckFxt(c.bytes)), c.printed) << c.name;
}

TEST(CheckText, FindingsAndVerdicts) {
  const Case cases[] = {
      {"empty", "", "f: 0 lines\n"},
      {"only a line feed", "\n", "f: 1 line\n"},
      {"CR LF and a last line", "a\r\nb\r\nc", "f: 3 lines\n"},
      {"carriage returns alone", "a\rb\r",
       "f: no line feed, 2 carriage returns: the whole file is one line\nf: 1 line\n"},
      {"not UTF-8", "ok\nna\xEFve\n\xFF\n",
       "f:2:3: not UTF-8 (byte 0xEF): the host receives the line's bytes unchanged\n"
       "f:3:1: not UTF-8 (byte 0xFF): the host receives the line's bytes unchanged\n"
       "f: 3 lines\n"},
      {"0x1A", "a\nbc\x1A" + std::string(2113, 'x'),
       "f:2:3: byte 0x1A ends the text here; 2113 bytes after it are not read\nf: 2 lines\n"},
      {"0x1A last, and a line feed after it", "a\n\x1A\n",
       "f:2:1: byte 0x1A ends the text here; 1 byte after it is not read\nf: 1 line\n"},
      {"a line feed after the 0x1A does not count", "\x1A\n\r",
       "f:1:1: byte 0x1A ends the text here; 2 bytes after it are not read\nf: 0 lines\n"},
      {"byte-order mark", "\xEF\xBB\xBFline\n",
       "f:1: the file starts with a byte-order mark, which stays at the start of the first line\n"
       "f: 1 line\n"},
      {"CR LF across two blocks of 16", "aaaaaaaaaaaaaaa\r\nb", "f: 2 lines\n"},
      {"carriage returns after the 0x1A are not read",
       "a\x1A"
       "b\r",
       "f:1:2: byte 0x1A ends the text here; 2 bytes after it are not read\nf: 1 line\n"},
      {"a lone carriage return in a text with line feeds", "a\rb\nc\n",
       "f:1:2: a carriage return without a line feed after it stays in the line: it ends no "
       "line\nf: 2 lines\n"},
      {"a byte-order mark that starts a later line",
       "a\n\xEF\xBB\xBF"
       "b\n",
       "f:2: a byte-order mark starts this line and stays in it\nf: 2 lines\n"},
  };
  for (const Case& c : cases) EXPECT_EQ(Printed(CheckText(c.bytes)), c.printed) << c.name;
}

TEST(CheckLevels, NullFailsAlwaysLossOnlyWhenStrict) {
  // The second K line replaces the first one's value, which gives a warning but no error.
  const FileReport lost = CheckFxt("K v\nK w\n");
  EXPECT_FALSE(HasFindingAtLeast(lost, Level::kError));
  EXPECT_TRUE(HasFindingAtLeast(lost, Level::kWarning));
  // A leading byte-order mark before an entry is only noted, below warning level.
  const FileReport noted = CheckFxt("\xEF\xBB\xBFK v\n");
  EXPECT_FALSE(HasFindingAtLeast(noted, Level::kWarning));
  // Reports where the loader gives null carry an error-level finding.
  EXPECT_TRUE(HasFindingAtLeast(CheckUnreadable(Loader::kLinvar, "gone"), Level::kError));
  EXPECT_TRUE(HasFindingAtLeast(CheckNotAFile(Loader::kLinvar, "a FIFO"), Level::kError));
  // The OS message goes unchanged between "cannot read:" and the null suffix.
  EXPECT_EQ(Printed(CheckUnreadable(Loader::kLinvar, "Access is denied. (os error 5)")),
            "f: cannot read: Access is denied. (os error 5): the loader gives null\n");
}

TEST(CheckJson, LinesForTools) {
  const FileReport report = CheckFxt("K v\n\"Q\" \\\nK w\n");
  ASSERT_EQ(report.findings.size(), 1u);
  EXPECT_EQ(FindingJson("a\xFF\".fxt", report.findings[0]),
            "{\"file\":\"a\\udcff\\\".fxt\",\"line\":3,\"column\":null,\"level\":\"warning\","
            "\"code\":\"repeated-key\",\"message\":\"key K repeats line 1; the later line wins\"}");
  // An object verdict gives the loader and the entry count.
  EXPECT_EQ(VerdictJson("a.fxt", report),
            "{\"file\":\"a.fxt\",\"loader\":\"Quorlet\",\"result\":\"object\",\"count\":2}");
  // A null result carries no count field.
  EXPECT_EQ(VerdictJson("b.txt", CheckUnreadable(Loader::kLinvar, "x")),
            "{\"file\":\"b.txt\",\"loader\":\"Linvar\",\"result\":\"null\"}");
}

TEST(CheckNames, OneLineEachAndDistinctInJson) {
  const FileReport report = CheckFxt("K v\n");
  // Text mode: a control character in a name never starts a line of its own.
  EXPECT_EQ(VerdictText("new\nline\t.fxt", report), "new\\x0Aline\\t.fxt: 1 entry");
  // A carriage return in a name prints as \r. A line feed prints as \x0A and a tab as \t.
  EXPECT_EQ(FindingText("a\r.fxt", *CheckNotAFile(Loader::kQuorlet, "a FIFO").nullReason),
            "a\\r.fxt: a FIFO, not a file: the loader gives null");
  // JSON: bytes that are not UTF-8 as lone surrogates, apart from U+FFFD
  // itself; a cut sequence byte by byte.
  EXPECT_EQ(
      VerdictJson("\xEF\xBF\xBD.fxt", report),
      "{\"file\":\"\xEF\xBF\xBD.fxt\",\"loader\":\"Quorlet\",\"result\":\"object\",\"count\":1}");
  EXPECT_EQ(VerdictJson("\xE2\x80\n.fxt", report),
            "{\"file\":\"\\udce2\\udc80\\n.fxt\",\"loader\":\"Quorlet\",\"result\":\"object\","
            "\"count\":1}");
}

TEST(CheckCounts, PlainDigits) {
  // Counts use plain digits without separators; the singular word is used only for 1.
  EXPECT_EQ(CountText(0, "line", "lines"), "0 lines");
  EXPECT_EQ(CountText(1, "entry", "entries"), "1 entry");
  EXPECT_EQ(CountText(1234567, "entry", "entries"), "1234567 entries");
}

TEST(CheckLoaderResult, KeysOfTheLoadersJson) {
  // B appears twice, so the later value wins. One key starts with a quote and ends in a backslash,
  // one holds control bytes, and one holds é.
  const std::optional<std::string> json =
      QuorletJson("B 2\n\"q\\ \\\"\nK\x01\x1F\b\f\x7F \\u0041\nA 1\nB 3\nt\xC3\xA9 \"\n");
  ASSERT_TRUE(json);
  // Keys come back unescaped and in byte order: '"' (0x22) comes before 'A', 'B' and 'K', and 't'
  // (0x74) comes last.
  EXPECT_EQ(JsonObjectKeys(*json),
            (std::vector<std::string>{"\"q\\", "A", "B", "K\x01\x1F\b\f\x7F", "t\xC3\xA9"}));
  EXPECT_EQ(JsonObjectSize(*json), 5u);
  // Escaped quotes and backslashes inside strings do not end them, so this object counts two
  // members.
  EXPECT_EQ(JsonObjectSize("{\"a\\\\\":\"\\\"\",\"b\":\"c\"}"), 2u);
  // A file of comments alone gives no JSON, matching the loader's null.
  EXPECT_FALSE(QuorletJson("# none\n"));
}

// Each argument list yields either Options or an error text. Extensions match in any case, so
// b.TXT and a.FXT are accepted.
TEST(CheckCommandLine, OptionsAndUsageErrors) {
  const struct {
    std::vector<std::string> arguments;
    std::string error;  // empty when the line is good
  } cases[] = {
      {{"a.fxt", "b.TXT", "c.text"}, ""},
      {{"--strict", "--json", "--", "-odd.fxt"}, ""},
      {{"--typings", "--check", "a.FXT"}, ""},
      {{"--help"}, ""},
      {{}, "no file given"},
      {{"--strictly", "a.fxt"}, "unknown option --strictly"},
      {{"a.ini"}, "a.ini: no loader reads it (.fxt, .txt, .text)"},
      {{"dir.fxt/a"}, "dir.fxt/a: no loader reads it (.fxt, .txt, .text)"},
      {{"a.txt", "--typings"}, "a.txt: --typings takes FXT tables (.fxt)"},
      {{"--check", "a.fxt"}, "--check goes with --typings"},
      {{"--strict", "--typings", "a.fxt"}, "--strict does not go with --typings"},
  };
  for (const auto& c : cases) {
    const auto parsed = ParseCommandLine(c.arguments);
    // get_if yields null when the parse gave Options, and the empty string then stands for no
    // error.
    const std::string* error = std::get_if<std::string>(&parsed);
    EXPECT_EQ(error != nullptr ? *error : "", c.error) << testing::PrintToString(c.arguments);
  }
  // Arguments after "--" are files even when they start with dashes; options before it set the
  // flags.
  const auto parsed = ParseCommandLine({"--json", "--", "--x.fxt", "b.txt"});
  const Options& options = std::get<Options>(parsed);
  EXPECT_TRUE(options.json);
  EXPECT_FALSE(options.strict);
  EXPECT_EQ(options.files, (std::vector<std::string>{"--x.fxt", "b.txt"}));
}

}  // namespace

// The declaration files of orvo-check --typings: keys, shown values, maps,
// and what may be replaced.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "command_line.h"
#include "folder_paths.h"
#include "report_text.h"
#include "source_map.h"
#include "table_typings.h"
#include "typings_output.h"

using namespace std::string_literals;

namespace {

TEST(Typings, KeysAsStringLiterals) {
  const struct {
    std::string key, literal;
  } cases[] = {
      {"PLAIN", "\"PLAIN\""},
      {"say \"hi\"", "\"say \\\"hi\\\"\""},
      {"C:\\path", "\"C:\\\\path\""},
      {"a\tb\x01\x7F"
       "c"s +
           '\0',
       "\"a\\x09b\\x01\\x7fc\\x00\""},
      {"line\xE2\x80\xA8para\xE2\x80\xA9", "\"line\\u2028para\\u2029\""},
      {"caf\xC3\xA9 \xE2\x80\xA7", "\"caf\xC3\xA9 \xE2\x80\xA7\""},  // U+2027 stays
      {"\xE2\x80", "\"\xE2\x80\""},
  };
  for (const auto& c : cases) EXPECT_EQ(TypeScriptString(c.key), c.literal) << c.key;
}

TEST(Typings, ShownValues) {
  // 299 ASCII bytes, é (two bytes), an emoji (four bytes) and yz make 303 characters. The 300 kept
  // end at é, and the note counts the 3 characters left, not their 6 bytes.
  const std::string longValue = std::string(299, 'x') + "\xC3\xA9" + "\xF0\x9F\x98\x80" + "yz";
  const struct {
    std::string value, shown;
  } cases[] = {
      {"Hello again", "Hello again"},
      {"C:\\Games\\save.dat", "C:\\Games\\save.dat"},
      {"a */ b*/", "a *\\/ b*\\/"},
      {"*/", "*\\/"},
      {"/*", "/*"},
      {"@everyone", "\\@everyone"},
      {"  @everyone", "  \\@everyone"},
      {"\xC2\xA0@x", "\xC2\xA0\\@x"},  // documentation skips U+00A0 before a tag too
      {"mail@example {@link x}", "mail@example {\\@link x}"},
      {"a\tb\rc"s + '\0' + "\x1F\x7F", "a\xE2\x90\x89" "b\xE2\x90\x8D" "c\xE2\x90\x80\xE2\x90\x9F\xE2\x90\xA1"},
      {"\xC2\x85\xC2\x9F\xC2\xA0", "\\u0085\\u009F\xC2\xA0"},
      {"line\xE2\x80\xA8para\xE2\x80\xA9", "line\\u2028para\\u2029"},
      {std::string(300, 'x'), std::string(300, 'x')},
      {longValue, std::string(299, 'x') + "\xC3\xA9 [\xE2\x80\xA6 3 more characters]"},
      {std::string(301, '*') + "/", std::string(300, '*') + " [\xE2\x80\xA6 2 more characters]"},
  };
  for (const auto& c : cases) EXPECT_EQ(ShownValue(c.value), c.shown) << c.value;
}

// No value, however its bytes fall, ends the comment or its line.
TEST(Typings, ShownValuesStayInTheComment) {
  const std::vector<std::string> pieces = {"*", "/", "@", "{", " ", "\r", "\n", "\xE2\x80\xA8", "a"};
  std::vector<std::string> values = {""};
  // Each round extends every value gathered so far, "" included, by each piece. The list grows
  // tenfold per round to 100,000 entries, holding every sequence of up to five pieces, most of
  // them several times.
  for (int length = 0; length < 5; ++length) {
    std::vector<std::string> longer;
    for (const std::string& value : values)
      for (const std::string& piece : pieces) longer.push_back(value + piece);
    values.insert(values.end(), longer.begin(), longer.end());
  }
  for (const std::string& value : values) {
    const std::string comment = "/** " + ShownValue(value) + " */";
    EXPECT_EQ(comment.find("*/"), comment.size() - 2) << value;
    EXPECT_EQ(comment.find_first_of("\r\n"), std::string::npos) << value;
    EXPECT_EQ(comment.find("\xE2\x80\xA8"), std::string::npos) << value;
  }
}

// At turns a byte offset into a zero-based line and column. CR LF, a lone CR, LF and U+2028 each
// end a line, and columns count UTF-16 code units. So in "é b", offset 3 is column 2.
TEST(Typings, SourcePositionsCountAsMapReadersDo) {
  const struct {
    std::string text;
    std::size_t offset, line, column;
  } cases[] = {
      {"ab", 1, 0, 1},
      {"a\nb", 2, 1, 0},
      {"a\r\nb", 3, 1, 0},
      {"a\rb", 2, 1, 0},                // a lone CR ends a line for them
      {"a\xE2\x80\xA8" "b", 4, 1, 0},   // so does U+2028
      {"\xC3\xA9 b", 3, 0, 2},          // é is one code unit
      {"\xF0\x9F\x98\x80 b", 5, 0, 3},  // beyond U+FFFF, two
  };
  for (const auto& c : cases) {
    SourcePositions positions(c.text);
    const SourcePosition position = positions.At(c.offset);
    EXPECT_EQ(position.line, c.line) << c.text;
    EXPECT_EQ(position.column, c.column) << c.text;
  }
}

TEST(Typings, MappingsAsBase64Vlq) {
  MappingsWriter mappings;
  mappings.Add({0, 0}, {0, 0});
  mappings.Add({0, 5}, {1, 3});
  mappings.Add({2, 1}, {0, 0});
  mappings.Add({2, 17}, {0, 16});
  EXPECT_EQ(mappings.Text(), "AAAA,KACG;;CADH,gBAAgB");
}

TEST(Typings, KeysFromTheLoaderPlacedOnTheirLastLine) {
  const auto keys = TableKeys("B 2\n# c\nA 1\r\n \xC3\xA9\xC3\xA9 x\nB  3 \n\tB\rx v\n");
  ASSERT_TRUE(keys);
  ASSERT_EQ(keys->size(), 4u);
  const struct {
    std::string key, value;
    std::size_t line, column, endColumn, valueEndColumn;
  } expected[] = {
      {"A", "1", 2, 0, 1, 3},
      {"B", " 3", 4, 0, 1, 4},         // the later line; the value's end trimmed
      {"B\rx", "v", 5, 1, 1, 3},       // the CR ends a line for the map's readers
      {"\xC3\xA9\xC3\xA9", "x", 3, 1, 3, 5},
  };
  for (std::size_t i = 0; i != keys->size(); ++i) {
    const TableKey& key = (*keys)[i];
    const auto& want = expected[i];
    EXPECT_EQ(key.key, want.key);
    EXPECT_EQ(key.value, want.value);
    EXPECT_EQ(key.keyStart.line, want.line) << key.key;
    EXPECT_EQ(key.keyStart.column, want.column) << key.key;
    EXPECT_EQ(key.keyEnd.column, want.endColumn) << key.key;
    EXPECT_EQ(key.valueEnd.column, want.valueEndColumn) << key.key;
  }
  // A table with no key gives a result that tests false.
  EXPECT_FALSE(TableKeys("# only a comment\n"));
}

TEST(Typings, DeclarationAndMap) {
  const TypingsFiles files = TableTypings("dir/strings.fxt", *TableKeys("B 2 */\nA 1\nB 3\n"));
  EXPECT_EQ(files.declaration,
            "// The keys of the table beside this file, written by orvo-check --typings.\n"
            "// Run it again when the table changes (orvo-check --typings --check tells).\n"
            "declare const table: {\n"
            "  /** 1 */\n"
            "  readonly \"A\": string;\n"
            "  /** 3 */\n"
            "  readonly \"B\": string;\n"
            "};\n"
            "export default table;\n"
            "//# sourceMappingURL=strings.fxt.d.ts.map\n");
  // The export at the table's start; A's name, its end and its line's end
  // at line 2; B's at line 3.
  EXPECT_EQ(files.map,
            std::string(kMapFirstLine) +
                "\"version\":3,\"file\":\"strings.fxt.d.ts\",\"sources\":[\"strings.fxt\"],"
                "\"names\":[],\"mappings\":\";;AAAA,cAAA,KAAA;;WACA,GAAC,SAAE;;WACH,GAAC,SAAE\"}\n");
  EXPECT_TRUE(files.declaration.starts_with(kDeclarationFirstLine));
  EXPECT_EQ(TypingsPathFor("dir/strings.fxt"), "dir/strings.fxt.d.ts");
  EXPECT_EQ(TypingsMapPathFor("dir/strings.fxt"), "dir/strings.fxt.d.ts.map");
  // A name that would end the comment's line stays on it.
  EXPECT_TRUE(TableTypings("a\nb\xE2\x80\xA8.fxt", *TableKeys("K v"))
                  .declaration.ends_with("//# sourceMappingURL=a%0Ab%E2%80%A8.fxt.d.ts.map\n"));
}

// One fixed reason lets the unreadable refusal be checked word for word below.
ExistingFile Existing(ExistingKind kind, std::string bytes = {}) {
  ExistingFile existing;
  existing.kind = kind;
  existing.bytes = std::move(bytes);
  existing.reason = "Permission denied";
  return existing;
}

// Only a missing file, or a regular one that begins with the mark and its line end, may be
// replaced. CheckedState reports outdated when a marked file differs from what would be written,
// current when equal, and failed wherever replacing is refused.
TEST(Typings, OnlyFilesOrvoCheckWroteAreReplaced) {
  const std::string ours = "// mark\nold", wanted = "// mark\nnew";
  const struct {
    ExistingFile existing;
    bool replaced;
    TypingsState checked;
  } cases[] = {
      {Existing(ExistingKind::kMissing), true, TypingsState::kMissing},
      {Existing(ExistingKind::kRegular, ours), true, TypingsState::kOutdated},
      {Existing(ExistingKind::kRegular, wanted), true, TypingsState::kCurrent},
      {Existing(ExistingKind::kRegular, "// mark"), false, TypingsState::kFailed},  // no line end
      {Existing(ExistingKind::kRegular, "my own notes\n"), false, TypingsState::kFailed},
      {Existing(ExistingKind::kRegular, ""), false, TypingsState::kFailed},
      {Existing(ExistingKind::kSymbolicLink), false, TypingsState::kFailed},
      {Existing(ExistingKind::kNotRegular), false, TypingsState::kFailed},
      {Existing(ExistingKind::kUnreadable), false, TypingsState::kFailed},
  };
  for (const auto& c : cases) {
    const std::string refusal = RefusalToReplace(c.existing, "// mark\n");
    EXPECT_EQ(refusal.empty(), c.replaced) << c.existing.bytes;
    std::string reason;
    EXPECT_EQ(CheckedState(c.existing, wanted, "// mark\n", reason), c.checked) << c.existing.bytes;
    // A reason is filled only on failure, and then with RefusalToReplace's exact text.
    EXPECT_EQ(reason, c.checked == TypingsState::kFailed ? refusal : "");
  }
  EXPECT_EQ(RefusalToReplace(Existing(ExistingKind::kUnreadable), "x"),
            "cannot read what is there: Permission denied");
}

// Only a written declaration's line counts keys, and a current file prints nothing. JSON names the
// file under "map" or "declaration", and adds "count" to a declaration that did not fail. "reason"
// appears only on failure, though every case sets one.
TEST(Typings, OutcomesAsLines) {
  TypingsOutcome outcome;
  outcome.table = "t.fxt";
  outcome.path = "t.fxt.d.ts";
  outcome.keys = 3;
  const struct {
    TypingsState state;
    bool map;
    std::string text, json;
  } cases[] = {
      {TypingsState::kWritten, false, "t.fxt.d.ts: written, 3 keys",
       R"({"file":"t.fxt","declaration":"t.fxt.d.ts","state":"written","count":3})"},
      {TypingsState::kWritten, true, "t.fxt.d.ts: written",
       R"({"file":"t.fxt","map":"t.fxt.d.ts","state":"written"})"},
      {TypingsState::kCurrent, false, "",
       R"({"file":"t.fxt","declaration":"t.fxt.d.ts","state":"current","count":3})"},
      {TypingsState::kOutdated, false, "t.fxt.d.ts: out of date with t.fxt",
       R"({"file":"t.fxt","declaration":"t.fxt.d.ts","state":"outdated","count":3})"},
      {TypingsState::kMissing, true, "t.fxt.d.ts: missing",
       R"({"file":"t.fxt","map":"t.fxt.d.ts","state":"missing"})"},
      {TypingsState::kFailed, false, "t.fxt.d.ts: not written: why",
       R"({"file":"t.fxt","declaration":"t.fxt.d.ts","state":"failed","reason":"not written: why"})"},
  };
  for (const auto& c : cases) {
    outcome.state = c.state;
    outcome.map = c.map;
    outcome.reason = "not written: why";
    EXPECT_EQ(TypingsText(outcome), c.text);
    EXPECT_EQ(TypingsJson(outcome), c.json);
  }
}

// Files keep .fxt, .txt and .text in any case and are sorted by bytes. So "B.fxt" precedes
// "a.fxt", and "sub.fxt" precedes "sub/z.fxt" because "." sorts before "/". With typings on, only
// .fxt remains.
TEST(Typings, FoldersStandForTheirFiles) {
  const std::vector<std::string> below = {"d/sub/z.fxt", "d/b.TXT", "d/a.fxt.d.ts", "d/B.fxt",
                                          "d/notes.text", "d/a.fxt", "d/x.ini", "d/sub.fxt"};
  EXPECT_EQ(FilesToCheck(below, false),
            (std::vector<std::string>{"d/B.fxt", "d/a.fxt", "d/b.TXT", "d/notes.text", "d/sub.fxt",
                                      "d/sub/z.fxt"}));
  EXPECT_EQ(FilesToCheck(below, true),
            (std::vector<std::string>{"d/B.fxt", "d/a.fxt", "d/sub.fxt", "d/sub/z.fxt"}));
  // A name ending in .d.ts or .d.ts.map is answered only when the rest ends in .fxt in any case.
  EXPECT_EQ(TableOfTypingsFile("d/a.fxt.d.ts"), "d/a.fxt");
  EXPECT_EQ(TableOfTypingsFile("d/a.FXT.d.ts.map"), "d/a.FXT");
  EXPECT_EQ(TableOfTypingsFile("d/a.txt.d.ts"), std::nullopt);
  EXPECT_EQ(TableOfTypingsFile("d/quorlet.d.ts"), std::nullopt);
  EXPECT_EQ(TableOfTypingsFile("d/a.fxt.d.ts.tmp-1-1"), std::nullopt);
}

// ParseCommandLine returns Options or an error string. Every argument stays in files in order, but
// folders lists only folder paths without a .fxt name, so "t.fxt" is left out.
TEST(Typings, CommandLineWithFoldersAndWatch) {
  const auto isFolder = [](const std::string& path) { return path == "tables" || path == "t.fxt"; };
  const struct {
    std::vector<std::string> arguments;
    std::string error;  // empty when the line is good
  } cases[] = {
      {{"tables", "a.txt"}, ""},
      {{"--typings", "tables"}, ""},
      {{"--typings", "t.fxt"}, ""},  // a folder by an importable name stays a file
      {{"--typings", "--watch", "tables", "a.fxt"}, ""},
      {{"--watch", "tables"}, "--watch goes with --typings"},
      {{"--typings", "--watch", "--check", "tables"}, "--watch does not go with --check"},
      {{"tablez"}, "tablez: no loader reads it (.fxt, .txt, .text)"},
  };
  for (const auto& c : cases) {
    const auto parsed = ParseCommandLine(c.arguments, isFolder);
    // A null here means Options came back, which the table marks with an empty error.
    const std::string* error = std::get_if<std::string>(&parsed);
    EXPECT_EQ(error != nullptr ? *error : "", c.error) << testing::PrintToString(c.arguments);
  }
  const Options options =
      std::get<Options>(ParseCommandLine({"b.fxt", "tables", "t.fxt"}, isFolder));
  EXPECT_EQ(options.files, (std::vector<std::string>{"b.fxt", "tables", "t.fxt"}));
  EXPECT_EQ(options.folders, (std::vector<std::string>{"tables"}));
}

}  // namespace

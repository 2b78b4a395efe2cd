#include "file_check.h"

#include <algorithm>
#include <bit>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "byte_scan.h"
#include "fxt_lines.h"
#include "host_block.h"
#include "lines_json.h"
#include "loader_result.h"
#include "report_text.h"
#include "text_lines.h"
#include "utf8.h"

namespace {

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
constexpr char kGivesNull[] = ": the loader gives null";

bool EndsWithNoCase(std::string_view text, std::string_view suffix) {
  if (text.size() < suffix.size()) return false;
  return std::equal(suffix.begin(), suffix.end(), text.end() - suffix.size(), [](char a, char b) {
    const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; };
    return lower(a) == lower(b);
  });
}

std::string ByteText(unsigned char byte) {
  char text[8];
  std::snprintf(text, sizeof text, "0x%02X", byte);
  return text;
}

// Line and column of the byte at offset, counting lines by line feeds.
Finding At(std::string_view bytes, std::size_t offset) {
  const std::string_view before = bytes.substr(0, offset);
  const std::size_t lineFeed = before.rfind('\n');
  Finding finding;
  finding.line = static_cast<std::size_t>(std::count(before.begin(), before.end(), '\n')) + 1;
  finding.column = lineFeed == std::string_view::npos ? offset + 1 : offset - lineFeed;
  return finding;
}

Finding Make(Finding where, Level level, std::string_view code, std::string message) {
  where.level = level;
  where.code = code;
  where.message = std::move(message);
  return where;
}

Finding OnLine(std::size_t line, Level level, std::string_view code, std::string message) {
  Finding where;
  where.line = line;
  return Make(where, level, code, std::move(message));
}

// Whether text holds the byte, by the loaders' own search: the C runtime's
// looks at one byte at a time under some Windows versions.
bool Holds(std::string_view text, char byte) {
  const char* const end = text.data() + text.size();
  return FindByte(text.data(), end, byte) != end;
}

// The offset of the first such byte in text, or text.size().
std::size_t OffsetOf(std::string_view text, char byte) {
  return static_cast<std::size_t>(FindByte(text.data(), text.data() + text.size(), byte) -
                                  text.data());
}

Finding AtColumn(std::size_t line, std::size_t column, Level level, std::string_view code,
                 std::string message) {
  Finding where;
  where.line = line;
  where.column = column;
  return Make(where, level, code, std::move(message));
}

// The 1-based column of the byte at part's start in its line.
std::size_t ColumnOf(std::string_view line, std::string_view part) {
  return static_cast<std::size_t>(part.data() - line.data()) + 1;
}

// The code point of the UTF-8 sequence of length bytes at the start of text.
char32_t CodePointAt(std::string_view text, std::size_t length) {
  if (length == 1) return static_cast<unsigned char>(text[0]);
  char32_t point = static_cast<unsigned char>(text[0]) & (0x7F >> length);
  for (std::size_t i = 1; i < length; ++i) point = point << 6 | (text[i] & 0x3F);
  return point;
}

// What a White_Space character other than the blank and the tab is called
// in a message: its name and its code point.
std::string WhiteSpaceName(char32_t point) {
  static constexpr struct {
    char32_t point;
    const char* name;
  } kNames[] = {
      {0x0B, "a vertical tab"},
      {0x0C, "a form feed"},
      {0x85, "a next-line character"},
      {0xA0, "a no-break space"},
      {0x1680, "an ogham space mark"},
      {0x2000, "an en quad"},
      {0x2001, "an em quad"},
      {0x2002, "an en space"},
      {0x2003, "an em space"},
      {0x2004, "a three-per-em space"},
      {0x2005, "a four-per-em space"},
      {0x2006, "a six-per-em space"},
      {0x2007, "a figure space"},
      {0x2008, "a punctuation space"},
      {0x2009, "a thin space"},
      {0x200A, "a hair space"},
      {0x2028, "a line separator"},
      {0x2029, "a paragraph separator"},
      {0x202F, "a narrow no-break space"},
      {0x205F, "a medium mathematical space"},
      {0x3000, "an ideographic space"},
  };
  char codePoint[16];
  std::snprintf(codePoint, sizeof codePoint, "U+%04X", static_cast<unsigned>(point));
  for (const auto& known : kNames)
    if (known.point == point) return std::string(known.name) + " (" + codePoint + ")";
  return std::string("the white space ") + codePoint;
}

// A key that holds white space other than the blank, which the eye takes for
// the blank that ends a key: the first such character, by the loader's own
// White_Space rule. A carriage return has a note of its own.
void NoteWhiteSpaceInKey(const FxtLine& line, FileReport& report) {
  for (std::size_t at = 0; at < line.key.size(); ++at) {
    if (fxt_lines::IsPlainAscii(line.key[at]) || line.key[at] == '\r') continue;
    const std::size_t length = LeadingWhiteSpaceLength(line.key.substr(at));
    if (length == 0) continue;
    const std::size_t column = ColumnOf(line.text, line.key) + at;
    const std::string key = PrintableText(line.key);
    if (line.key[at] == '\t') {
      report.findings.push_back(
          AtColumn(line.number, column, Level::kNote, "tab-in-key",
                   "key " + key + " holds a tab: a tab does not separate key from value"));
    } else {
      report.findings.push_back(AtColumn(
          line.number, column, Level::kNote, "white-space-in-key",
          "key " + key + " holds " + WhiteSpaceName(CodePointAt(line.key.substr(at), length)) +
              ", which looks like a blank: only the blank separates key from value"));
    }
    return;
  }
}

// A file without a single line feed is one line to both loaders, however
// many carriage returns an editor shows as line ends.
void NoteCarriageReturnsOnly(std::string_view text, FileReport& report) {
  if (Holds(text, '\n')) return;
  const auto returns = static_cast<std::size_t>(std::count(text.begin(), text.end(), '\r'));
  if (returns == 0) return;
  report.findings.push_back(Make({}, Level::kNote, "cr-only",
                                 "no line feed, " +
                                     CountText(returns, "carriage return", "carriage returns") +
                                     ": the whole file is one line"));
}

// Findings in the order an editor lists them: the file's own first.
void SortFindings(FileReport& report) {
  std::stable_sort(report.findings.begin(), report.findings.end(),
                   [](const Finding& a, const Finding& b) {
                     return a.line != b.line ? a.line < b.line : a.column < b.column;
                   });
}

// Each line whose key an earlier entry line has: the later one wins. A
// first pass marks the hash of each key in a bit table eight times the
// entries' number; only the lines whose mark was hit twice, all repeats and
// a few others, are then sorted by hash and line, which puts the lines of one
// key together in file order.
void FindRepeatedKeys(std::string_view text, std::size_t entryLines, FileReport& report) {
  const std::size_t bits = std::bit_ceil(std::max<std::size_t>(entryLines * 8, 64));
  std::vector<bool> seen(bits), seenAgain(bits);
  const std::hash<std::string_view> hash;
  ForEachFxtLine(text, [&](const FxtLine& line) {
    if (line.kind != FxtLineKind::kEntry) return;
    const std::size_t bit = hash(line.key) & (bits - 1);
    if (seen[bit]) seenAgain[bit] = true;
    seen[bit] = true;
  });

  struct KeyLine {
    std::size_t hash;
    std::size_t line;
    std::string_view key;
  };
  std::vector<KeyLine> keyLines;
  ForEachFxtLine(text, [&](const FxtLine& line) {
    if (line.kind != FxtLineKind::kEntry) return;
    const std::size_t keyHash = hash(line.key);
    if (seenAgain[keyHash & (bits - 1)]) keyLines.push_back({keyHash, line.number, line.key});
  });
  std::sort(keyLines.begin(), keyLines.end(), [](const KeyLine& a, const KeyLine& b) {
    return a.hash != b.hash ? a.hash < b.hash : a.line < b.line;
  });
  for (std::size_t i = 1; i < keyLines.size(); ++i) {
    // The nearest earlier line of the same hash with the same key: two keys
    // that share a hash but differ are all but unheard of.
    for (std::size_t j = i; j-- > 0 && keyLines[j].hash == keyLines[i].hash;) {
      if (keyLines[j].key != keyLines[i].key) continue;
      report.findings.push_back(OnLine(keyLines[i].line, Level::kWarning, "repeated-key",
                                       "key " + PrintableText(keyLines[i].key) + " repeats line " +
                                           std::to_string(keyLines[j].line) +
                                           "; the later line wins"));
      break;
    }
  }
}

}  // namespace

std::optional<Loader> LoaderFor(std::string_view path) {
  const std::size_t slash = path.find_last_of("/\\");
  const std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  if (EndsWithNoCase(name, ".fxt")) return Loader::kQuorlet;
  if (EndsWithNoCase(name, ".txt") || EndsWithNoCase(name, ".text")) return Loader::kLinvar;
  return std::nullopt;
}

FileReport CheckFxt(std::string_view bytes) {
  FileReport report;
  report.loader = Loader::kQuorlet;
  NoteCarriageReturnsOnly(bytes, report);
  // The loader's own text gives the verdict and the count.
  const std::optional<std::string> json = QuorletJson(bytes);
  if (!json) {
    if (const std::size_t bad = Utf8ErrorOffset(bytes); bad != bytes.size()) {
      report.nullReason = Make(At(bytes, bad), Level::kError, "not-utf8",
                               "not UTF-8 (byte " + ByteText(bytes[bad]) + ")" + kGivesNull);
      return report;
    }
  }

  const bool hasLineFeeds = Holds(bytes, '\n');
  std::size_t entryLines = 0;
  ForEachFxtLine(bytes, [&](const FxtLine& line) {
    if (line.number == 1 && bytes.starts_with(kByteOrderMark)) {
      report.findings.push_back(OnLine(
          1, Level::kNote, "byte-order-mark",
          line.kind == FxtLineKind::kEntry
              ? "the file starts with a byte-order mark, which becomes part of the first key"
              : "the file starts with a byte-order mark, which the loader reads as part of the "
                "first line"));
    }
    if (line.kind == FxtLineKind::kNoBlank) {
      std::string message = "skipped: no blank after trimming";
      if (line.text.find('\t') != std::string_view::npos)
        message += " (a tab does not separate key from value)";
      report.findings.push_back(OnLine(line.number, Level::kWarning, "no-blank", message));
    } else if (line.kind == FxtLineKind::kEntry) {
      ++entryLines;
      NoteWhiteSpaceInKey(line, report);
      if (line.key.starts_with(kByteOrderMark) && line.key.data() != bytes.data()) {
        report.findings.push_back(AtColumn(
            line.number, ColumnOf(line.text, line.key), Level::kNote, "byte-order-mark-line",
            "a byte-order mark starts this line and becomes part of its key"));
      }
      // The line's own end is not in it; a CR the trimming left is inside it.
      const std::string_view entry(
          line.key.data(),
          static_cast<std::size_t>(line.value.data() + line.value.size() - line.key.data()));
      if (const std::size_t cr = OffsetOf(entry, '\r'); cr != entry.size() && hasLineFeeds) {
        report.findings.push_back(
            AtColumn(line.number, ColumnOf(line.text, entry) + cr, Level::kNote, "lone-cr",
                     std::string("a carriage return without a line feed after it stays in the ") +
                         (cr < line.key.size() ? "key" : "value") + ": it ends no line"));
      }
    }
  });

  if (!json) {
    report.nullReason =
        Make({}, Level::kError, entryLines == 0 ? "no-entry" : "too-large",
             std::string(entryLines == 0 ? "no entry line" : "too large") + kGivesNull);
  } else {
    // Only when the object holds fewer entries than there are entry lines
    // did some key repeat.
    report.count = JsonObjectSize(*json);
    if (report.count != entryLines) FindRepeatedKeys(bytes, entryLines, report);
  }
  SortFindings(report);
  return report;
}

FileReport CheckText(std::string_view bytes) {
  FileReport report;
  report.loader = Loader::kLinvar;
  const std::string_view text = bytes.substr(0, TextModeLength(bytes));
  NoteCarriageReturnsOnly(text, report);
  if (text.starts_with(kByteOrderMark)) {
    report.findings.push_back(OnLine(
        1, Level::kNote, "byte-order-mark",
        "the file starts with a byte-order mark, which stays at the start of the first line"));
  }
  if (text.size() != bytes.size()) {
    report.findings.push_back(Make(
        At(bytes, text.size()), Level::kWarning, "end-of-text",
        "byte 0x1A ends the text here; " +
            CountText(bytes.size() - text.size() - 1, "byte after it is", "bytes after it are") +
            " not read"));
  }
  // The loader's own rule of the result's size, on the length of the JSON
  // text it would write. No script sees the lines of a text it gives null
  // for, so they are not looked at.
  if (const std::uint64_t length = LinesJsonLength(text); !FitsHostBlock(length)) {
    report.nullReason = Make({}, Level::kError, "too-large",
                             "too large: its lines make a JSON text of " + std::to_string(length) +
                                 " bytes, more than a host block holds" + kGivesNull);
    SortFindings(report);
    return report;
  }
  const bool hasLineFeeds = Holds(text, '\n');
  ForEachTextLine(text, [&](std::size_t number, std::size_t, std::string_view line) {
    ++report.count;
    if (number > 1 && line.starts_with(kByteOrderMark)) {
      report.findings.push_back(OnLine(number, Level::kNote, "byte-order-mark-line",
                                       "a byte-order mark starts this line and stays in it"));
    }
    // The line's own end is not in it: every CR left is a lone one.
    if (const std::size_t cr = OffsetOf(line, '\r'); cr != line.size() && hasLineFeeds) {
      report.findings.push_back(
          AtColumn(number, cr + 1, Level::kNote, "lone-cr",
                   "a carriage return without a line feed after it stays in the line: it ends "
                   "no line"));
    }
    const std::size_t bad = Utf8ErrorOffset(line);
    if (bad == line.size()) return;
    report.findings.push_back(AtColumn(number, bad + 1, Level::kNote, "line-not-utf8",
                                       "not UTF-8 (byte " + ByteText(line[bad]) +
                                           "): the host receives the line's bytes unchanged"));
  });
  SortFindings(report);
  return report;
}

FileReport CheckUnreadable(Loader loader, std::string_view reason) {
  FileReport report;
  report.loader = loader;
  report.nullReason =
      Make({}, Level::kError, "unreadable", "cannot read: " + std::string(reason) + kGivesNull);
  return report;
}

FileReport CheckNotAFile(Loader loader, std::string_view what) {
  FileReport report;
  report.loader = loader;
  report.nullReason =
      Make({}, Level::kError, "not-a-file", std::string(what) + ", not a file" + kGivesNull);
  return report;
}

bool HasFindingAtLeast(const FileReport& report, Level level) {
  if (report.nullReason) return true;
  return std::any_of(report.findings.begin(), report.findings.end(),
                     [level](const Finding& finding) { return finding.level <= level; });
}

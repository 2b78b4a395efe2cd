#include "report_text.h"

#include <cstdio>

#include "fxt_json.h"
#include "utf8.h"

namespace {

// kNote breaks out to the final return, so "note" is also what a value outside the three
// enumerators gives.
std::string_view LevelName(Level level) {
  switch (level) {
    case Level::kError:
      return "error";
    case Level::kWarning:
      return "warning";
    case Level::kNote:
      break;
  }
  return "note";
}

// Appends text, which is UTF-8, as the inside of a JSON string.
void AppendJsonEscaped(std::string_view text, std::string& json) {
  // The space is sized by JsonStringLength before WriteJsonString fills it in place; the erase and
  // pop_back then drop the first and last byte it wrote.
  const std::size_t start = json.size();
  json.resize(start + JsonStringLength(text));
  WriteJsonString(text, json.data() + start);
  json.erase(start, 1);  // the quotes, which the caller writes
  json.pop_back();
}

// A JSON string of text in which each byte that is not part of well-formed
// UTF-8 (0x80 to 0xFF) is written as the lone surrogate \udcXX, which no
// UTF-8 text holds: strict parsers take it, and the bytes can be had back
// (the scheme is Python's "surrogateescape").
void AppendJsonText(std::string_view text, std::string& json) {
  json += '"';
  for (;;) {
    const std::size_t bad = Utf8ErrorOffset(text);
    AppendJsonEscaped(text.substr(0, bad), json);
    if (bad == text.size()) break;
    char escape[8];
    std::snprintf(escape, sizeof escape, "\\udc%02x", static_cast<unsigned char>(text[bad]));
    json += escape;
    text.remove_prefix(bad + 1);
  }
  json += '"';
}

void AppendJsonNumber(std::size_t number, std::string& json) {
  // A line or column of 0 means the finding has none, so it becomes JSON null, as FindingText
  // leaves it out.
  if (number == 0) {
    json += "null";
  } else {
    json += std::to_string(number);
  }
}

}  // namespace

std::string CountText(std::size_t count, std::string_view one, std::string_view many) {
  // Only a count of exactly 1 takes the singular: 0 gives "0 entries".
  return std::to_string(count) + " " + std::string(count == 1 ? one : many);
}

std::string PrintableText(std::string_view text) {
  std::string printable;
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte == '\t') {
      printable += "\\t";
    } else if (byte == '\r') {
      printable += "\\r";
    } else if (byte < 0x20 || byte == 0x7F) {
      char escape[8];
      std::snprintf(escape, sizeof escape, "\\x%02X", byte);
      printable += escape;
    } else {
      printable += c;
    }
  }
  return printable;
}

std::string FindingText(std::string_view file, const Finding& finding) {
  std::string text = PrintableText(file);
  if (finding.line != 0) {
    text += ':';
    text += std::to_string(finding.line);
  }
  if (finding.line != 0 && finding.column != 0) {
    text += ':';
    text += std::to_string(finding.column);
  }
  text += ": ";
  return text + finding.message;
}

std::string VerdictText(std::string_view file, const FileReport& report) {
  if (report.nullReason) return {};
  return PrintableText(file) + ": " +
         (report.loader == Loader::kQuorlet ? CountText(report.count, "entry", "entries")
                                            : CountText(report.count, "line", "lines"));
}

std::string FindingJson(std::string_view file, const Finding& finding) {
  std::string json = "{\"file\":";
  AppendJsonText(file, json);
  json += ",\"line\":";
  AppendJsonNumber(finding.line, json);
  json += ",\"column\":";
  AppendJsonNumber(finding.column, json);
  json += ",\"level\":\"";
  json += LevelName(finding.level);
  json += "\",\"code\":";
  AppendJsonText(finding.code, json);
  json += ",\"message\":";
  AppendJsonText(finding.message, json);
  return json + "}";
}

std::string VerdictJson(std::string_view file, const FileReport& report) {
  std::string json = "{\"file\":";
  AppendJsonText(file, json);
  const bool quorlet = report.loader == Loader::kQuorlet;
  json += quorlet ? ",\"loader\":\"Quorlet\"" : ",\"loader\":\"Linvar\"";
  // A null result ends here, so it carries no count.
  if (report.nullReason) return json + ",\"result\":\"null\"}";
  json += quorlet ? ",\"result\":\"object\",\"count\":" : ",\"result\":\"array\",\"count\":";
  return json + std::to_string(report.count) + "}";
}

std::string TypingsText(const TypingsOutcome& outcome) {
  const std::string path = PrintableText(outcome.path), table = PrintableText(outcome.table);
  switch (outcome.state) {
    case TypingsState::kWritten:
      // A map line never carries a count, and a declaration for a table that gives null says so in
      // place of its key count.
      if (outcome.map) return path + ": written";
      if (outcome.tableNull) return path + ": written, null: the table does not load";
      return path + ": written, " + CountText(outcome.keys, "key", "keys");
    case TypingsState::kOutdated:
      return path + ": out of date with " + table;
    case TypingsState::kMissing:
      return path + ": missing";
    case TypingsState::kFailed:
      return path + ": " + outcome.reason;
    case TypingsState::kOrphaned:
      return path + ": orphaned: its table " + table + " is gone";
    case TypingsState::kRemoved:
      return path + ": removed: its table " + table + " is gone";
    case TypingsState::kCurrent:
      // A current file falls through to the empty text, which the caller does not print.
      break;
  }
  return {};
}

std::string TypingsJson(const TypingsOutcome& outcome) {
  std::string json = "{\"file\":";
  AppendJsonText(outcome.table, json);
  json += outcome.map ? ",\"map\":" : ",\"declaration\":";
  AppendJsonText(outcome.path, json);
  json += ",\"state\":\"";
  switch (outcome.state) {
    case TypingsState::kWritten:
      json += "written\"";
      break;
    case TypingsState::kCurrent:
      json += "current\"";
      break;
    case TypingsState::kOutdated:
      json += "outdated\"";
      break;
    case TypingsState::kMissing:
      json += "missing\"";
      break;
    case TypingsState::kFailed:
      json += "failed\",\"reason\":";
      AppendJsonText(outcome.reason, json);
      break;
    case TypingsState::kOrphaned:
      json += "orphaned\"";
      break;
    case TypingsState::kRemoved:
      json += "removed\"";
      break;
  }
  // The count appears only on a declaration whose table loads and whose state is written, current,
  // outdated or missing, the states in which keys were counted.
  if (!outcome.map && !outcome.tableNull && outcome.state != TypingsState::kFailed &&
      outcome.state != TypingsState::kOrphaned && outcome.state != TypingsState::kRemoved)
    json += ",\"count\":" + std::to_string(outcome.keys);
  return json + "}";
}

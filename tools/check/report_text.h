// How orvo-check writes what it found: compiler-style lines for people and
// editors, JSON lines for tools. Pure logic.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "file_check.h"
#include "typings_output.h"

// "1 entry", "2113 entries": the count in plain digits, as the reference
// shows counts.
std::string CountText(std::size_t count, std::string_view one, std::string_view many);

// Text as it shows in a message, and a file name in text mode: control bytes
// written as \t, \r or \xNN, so that one finding is always one line.
std::string PrintableText(std::string_view text);

// "file:line:column: message", without the column or the line where the
// finding has none.
std::string FindingText(std::string_view file, const Finding& finding);

// What the loader gives when it gives something: "file: 42 entries",
// "file: 80 lines". Empty for a file that gives null.
std::string VerdictText(std::string_view file, const FileReport& report);

// Each line a JSON object, without a line end:
// {"file":F,"line":N|null,"column":N|null,"level":"error"|"warning"|"note","code":C,"message":M}
// and, last for each file,
// {"file":F,"loader":"Quorlet"|"Linvar","result":"null"|"object"|"array","count":N}
// (count absent for null). In a file name that is not UTF-8, each byte that
// is not part of well-formed UTF-8 is written as \udcXX, a lone surrogate
// that no UTF-8 name holds, so that two names never read as one.
std::string FindingJson(std::string_view file, const Finding& finding);
std::string VerdictJson(std::string_view file, const FileReport& report);

// What became of one of a table's two declaration files: the declaration
// itself, or (map) its map.
struct TypingsOutcome {
  std::string_view table, path;
  bool map = false;
  TypingsState state = TypingsState::kWritten;
  std::size_t keys = 0;     // the table's, when it loads
  bool tableNull = false;   // --watch: the declaration says the table gives null
  std::string reason;    // kFailed: why, a whole phrase ("not written: ...")
};

// The outcome as a line, or empty for a current file, which --typings
// --check does not list: "strings.fxt.d.ts: written, 42 keys",
// "strings.fxt.d.ts.map: written", "strings.fxt.d.ts: out of date with
// strings.fxt", "strings.fxt.d.ts: written, null: the table does not load"
// (--watch), "strings.fxt.d.ts: missing", "strings.fxt.d.ts: REASON",
// "old.fxt.d.ts: orphaned: its table old.fxt is gone" (removed: the same).
// As a JSON line: {"file":F,"declaration":D,"state":S,"count":N} for the
// declaration, {"file":F,"map":M,"state":S} for its map, S "written",
// "current", "outdated", "missing", "failed", "orphaned" or "removed",
// "reason":R added for failed; count only where the table loads.
std::string TypingsText(const TypingsOutcome& outcome);
std::string TypingsJson(const TypingsOutcome& outcome);

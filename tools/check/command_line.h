// orvo-check's arguments. Pure logic.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

inline constexpr char kUsage[] =
    "usage: orvo-check [--strict] [--json] PATH...          what each file's loader gives, and "
    "why\n"
    "       orvo-check [--json] --typings [--check] PATH...  write (or check) FILE.fxt.d.ts and its "
    "map\n"
    "       orvo-check [--json] --typings --watch PATH...    and keep them current\n"
    "A PATH is a file or a folder: every .fxt, .txt and .text file below it (for --typings, every "
    ".fxt).\n";

// What --help adds to the usage.
inline constexpr char kExitStatuses[] =
    "exit status: 0 every file loads (with --strict: and loses nothing; with --typings: every\n"
    "             declaration and map was written or, with --check, is current; with\n"
    "             --watch: stopped by Ctrl-C)\n"
    "             1 a file gives null (with --strict: or loses something; with --typings:\n"
    "             or a declaration or map could not be written or was refused, or is\n"
    "             missing, out of date or orphaned; with --watch: it cannot watch on)\n"
    "             2 a usage error: nothing was read\n";

struct Options {
  bool strict = false;   // skipped lines, replaced keys and unread bytes fail too
  bool json = false;     // JSON lines instead of compiler-style lines
  bool typings = false;  // write declaration files
  bool check = false;    // with typings: write nothing, list what is out of date
  bool watch = false;    // with typings: then rewrite on every change until stopped
  bool help = false;
  std::vector<std::string> files;    // in the order given, folders among them
  std::vector<std::string> folders;  // those that stand for the files below them
};

// The options, or the text of a usage error (one line, no line end).
// isFolder tells which arguments name folders; one whose name has a
// loader's pattern ("x.fxt") stays a file, as an import of it would read it.
std::variant<Options, std::string> ParseCommandLine(
    const std::vector<std::string>& arguments,
    const std::function<bool(const std::string&)>& isFolder = [](const std::string&) {
      return false;
    });

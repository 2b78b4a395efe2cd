// What orvo-check may do with the file in a declaration's (or a map's) place,
// and what became of it. Pure logic.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// What is at a path, seen without following a symbolic link there and
// without opening anything but a regular file.
enum class ExistingKind { kMissing, kRegular, kSymbolicLink, kNotRegular, kUnreadable };

struct ExistingFile {
  ExistingKind kind = ExistingKind::kMissing;
  std::string bytes;   // kRegular: the file's first bytes, as many as were asked for
  std::string reason;  // kUnreadable: the system's text
};

enum class TypingsState {
  kWritten,
  kCurrent,
  kOutdated,
  kMissing,
  kFailed,
  kOrphaned,  // orvo-check wrote it, and its table is gone
  kRemoved,   // so --typings removed it
};

// Why --typings must not replace (or remove) what is there, which it would
// not have written: empty when nothing is there or it is a regular file
// that starts with firstLine.
std::string RefusalToReplace(const ExistingFile& existing, std::string_view firstLine);

// The state --typings --check gives a file that should hold wanted, from
// its first bytes (at least wanted.size() + 1 of them where it has more);
// reason is set for kFailed.
TypingsState CheckedState(const ExistingFile& existing, std::string_view wanted,
                          std::string_view firstLine, std::string& reason);

// How many bytes of an existing file CheckedState needs.
std::size_t BytesToCheck(std::string_view wanted);

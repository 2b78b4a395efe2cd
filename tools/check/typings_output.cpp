/*
 * Decides what --typings may do with the file in a declaration's or a map's place.
 * RefusalToReplace gives no reason when nothing is there or when a regular file starts with the
 * expected first line. CheckedState compares the first BytesToCheck bytes with the wanted text and
 * otherwise falls back to that refusal.
 */
#include "typings_output.h"

std::string RefusalToReplace(const ExistingFile& existing, std::string_view firstLine) {
  switch (existing.kind) {
    case ExistingKind::kMissing:
      return {};
    case ExistingKind::kRegular:
      if (existing.bytes.starts_with(firstLine)) return {};
      return "a file that orvo-check did not write is there (its first line is not orvo-check's)";
    case ExistingKind::kSymbolicLink:
      return "a symbolic link is there, which orvo-check neither follows nor replaces";
    case ExistingKind::kNotRegular:
      return "something that is not a regular file is there, which orvo-check neither reads nor "
             "replaces";
    case ExistingKind::kUnreadable:
      break;
  }
  return "cannot read what is there: " + existing.reason;
}

std::size_t BytesToCheck(std::string_view wanted) {
  // One byte more, so that a longer file that starts with wanted does not match it and is not
  // taken as current.
  return wanted.size() + 1;
}

TypingsState CheckedState(const ExistingFile& existing, std::string_view wanted,
                          std::string_view firstLine, std::string& reason) {
  if (existing.kind == ExistingKind::kMissing) return TypingsState::kMissing;
  if (existing.kind == ExistingKind::kRegular && existing.bytes == wanted)
    return TypingsState::kCurrent;
  reason = RefusalToReplace(existing, firstLine);
  // A file this program wrote, but with other bytes, is outdated; anything it refuses to touch
  // fails.
  return reason.empty() ? TypingsState::kOutdated : TypingsState::kFailed;
}

// orvo-check: tells a script author what the Quorlet and Linvar loaders give
// for each file and why, with their own rules; writes declaration files that
// give a table's import its exact keys, and with --watch keeps them current.
//
// Exit status: 0 when every file loads (and, with --strict, loses nothing;
// with --typings, every declaration and map was written or, with --check,
// is current), 1 otherwise, 2 for a usage error (nothing is read then);
// --watch: 0 when stopped by Ctrl-C, 1 when it cannot watch on.
#if defined(_WIN32)
#include <windows.h>
#endif

#include <algorithm>
#include <cstdio>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "change_watch.h"
#include "command_line.h"
#include "declaration_files.h"
#include "file_check.h"
#include "folder_files.h"
#include "folder_paths.h"
#include "loader_result.h"
#include "report_text.h"
#include "system_files.h"
#include "table_typings.h"

namespace {

#if defined(_WIN32)
constexpr char kSeparator = '\\';
#else
constexpr char kSeparator = '/';
#endif

void PrintLine(const std::string& line) {
  std::fwrite(line.data(), 1, line.size(), stdout);
  std::fputc('\n', stdout);
}

void PrintFinding(const Options& options, const std::string& file, const Finding& finding) {
  PrintLine(options.json ? FindingJson(file, finding) : FindingText(file, finding));
}

FileReport CheckFile(const std::string& file, const FileBytes& content) {
  const Loader loader = LoaderFor(file).value_or(Loader::kQuorlet);
  if (!content.notAFile.empty()) return CheckNotAFile(loader, content.notAFile);
  if (!content.read) return CheckUnreadable(loader, content.reason);
  return loader == Loader::kQuorlet ? CheckFxt(content.bytes) : CheckText(content.bytes);
}

// Prints what the file's loader gives; true when that fails the run.
bool ReportFile(const Options& options, const std::string& file) {
  const FileReport report = CheckFile(file, ReadFileBytes(file));
  for (const Finding& finding : report.findings) PrintFinding(options, file, finding);
  if (report.nullReason) PrintFinding(options, file, *report.nullReason);
  if (options.json) {
    PrintLine(VerdictJson(file, report));
  } else if (!report.nullReason) {
    PrintLine(VerdictText(file, report));
  }
  return HasFindingAtLeast(report, options.strict ? Level::kWarning : Level::kError);
}

void PrintTypings(const Options& options, const TypingsOutcome& outcome) {
  const std::string line = options.json ? TypingsJson(outcome) : TypingsText(outcome);
  if (!line.empty()) PrintLine(line);
}

// Writes, or with --check compares, one of the table's declaration files:
// only a missing file or one that orvo-check wrote is replaced; nothing but
// a regular file is read.
TypingsOutcome WriteOrCheck(const Options& options, TypingsOutcome outcome,
                            std::string_view wanted, std::string_view firstLine) {
  const std::string path(outcome.path);
  if (options.check) {
    outcome.state = CheckedState(ReadExisting(path, BytesToCheck(wanted)), wanted, firstLine,
                                 outcome.reason);
  } else if (const std::string refusal =
                 RefusalToReplace(ReadExisting(path, firstLine.size()), firstLine);
             !refusal.empty()) {
    outcome.state = TypingsState::kFailed;
    outcome.reason = "not written: " + refusal;
  } else if (const std::string failure = ReplaceFile(path, wanted); !failure.empty()) {
    outcome.state = TypingsState::kFailed;
    outcome.reason = "cannot write: " + failure;
  } else {
    outcome.state = TypingsState::kWritten;
  }
  return outcome;
}

bool Failed(const TypingsOutcome& outcome) {
  return outcome.state != TypingsState::kWritten && outcome.state != TypingsState::kCurrent;
}

// Writes, or with --check compares, the table's declaration and its map,
// then prints what became of them (while watching, after the table's
// findings: the files come first, so editors wait for no printing); true
// when that fails the run.
bool TypeFile(const Options& options, const std::string& file) {
  const FileBytes content = ReadFileBytes(file);
  std::optional<std::vector<TableKey>> keys;
  if (content.read) keys = TableKeys(content.bytes);
  // The checks run only where their findings are printed: while watching,
  // or for a table that gives null.
  FileReport report;
  if (!keys || options.watch) report = CheckFile(file, content);
  TypingsOutcome declaration;
  declaration.table = file;
  const std::string declarationPath = TypingsPathFor(file), mapPath = TypingsMapPathFor(file);
  declaration.path = declarationPath;
  if (report.nullReason && !options.watch) {
    PrintFinding(options, file, *report.nullReason);
    declaration.state = TypingsState::kFailed;
    declaration.reason = "not written: the table gives null";
    if (options.json) PrintTypings(options, declaration);
    return true;
  }
  // While watching, a table that stops loading keeps a declaration that
  // says so.
  const TypingsFiles typings = report.nullReason
                                   ? NullTableTypings(file, report.nullReason->message)
                                   : TableTypings(file, *keys);
  declaration.keys = keys ? keys->size() : 0;
  declaration.tableNull = report.nullReason.has_value();
  TypingsOutcome map = declaration;
  map.path = mapPath;
  map.map = true;
  declaration = WriteOrCheck(options, declaration, typings.declaration, kDeclarationFirstLine);
  map = WriteOrCheck(options, map, typings.map, kMapFirstLine);
  if (options.watch) {
    for (const Finding& finding : report.findings) PrintFinding(options, file, finding);
    if (report.nullReason) PrintFinding(options, file, *report.nullReason);
  }
  PrintTypings(options, declaration);
  PrintTypings(options, map);
  return Failed(declaration) || Failed(map);
}

// A declaration or map that orvo-check wrote for a table that is gone:
// --check lists it, --typings removes it; true when that fails the run. A
// file that orvo-check did not write is none of its business.
bool TypeOrphan(const Options& options, const std::string& table, const std::string& path) {
  if (ReadExisting(table, 0).kind != ExistingKind::kMissing) return false;
  const bool map = path.ends_with(".map");
  const std::string_view firstLine = map ? kMapFirstLine : kDeclarationFirstLine;
  const ExistingFile existing = ReadExisting(path, firstLine.size());
  if (existing.kind != ExistingKind::kRegular || !RefusalToReplace(existing, firstLine).empty())
    return false;
  TypingsOutcome outcome;
  outcome.table = table;
  outcome.path = path;
  outcome.map = map;
  if (options.check) {
    outcome.state = TypingsState::kOrphaned;
  } else if (const std::string failure = RemoveFile(path); !failure.empty()) {
    outcome.state = TypingsState::kFailed;
    outcome.reason = "not removed: " + failure;
  } else {
    outcome.state = TypingsState::kRemoved;
  }
  PrintTypings(options, outcome);
  return outcome.state != TypingsState::kRemoved;
}

// Every file below the folder that orvo-check takes, in byte order of their
// paths, then with --typings the orphaned declarations and maps; true when
// that fails the run.
bool CheckFolder(const Options& options, const std::string& folder) {
  FolderListing listing = FilesBelow(folder);
  bool failed = false;
  if (!listing.failure.empty()) {
    std::fprintf(stderr, "orvo-check: %s\n", listing.failure.c_str());
    failed = true;
  }
  for (const std::string& file : FilesToCheck(listing.files, options.typings))
    failed |= options.typings ? TypeFile(options, file) : ReportFile(options, file);
  if (!options.typings) return failed;
  std::sort(listing.files.begin(), listing.files.end());
  for (const std::string& path : listing.files) {
    if (const std::optional<std::string> table = TableOfTypingsFile(path))
      failed |= TypeOrphan(options, *table, path);
  }
  return failed;
}

// Whether a changed path is a table that --watch keeps declarations for: a
// table below a watched folder, or a watched table.
bool IsWatchedTable(const Options& options, const std::string& path) {
  if (LoaderFor(path) != Loader::kQuorlet) return false;
  for (const std::string& file : options.files) {
    const bool folder =
        std::find(options.folders.begin(), options.folders.end(), file) != options.folders.end();
    if (!folder && path == file) return true;
    const std::string prefix = file.ends_with('/') || file.ends_with('\\') ? file : file + kSeparator;
    if (folder && path.starts_with(prefix)) return true;
  }
  return false;
}

// Writes every declaration and map, then keeps them current: a table
// written, created or renamed in gets them rewritten, one removed or
// renamed away has them removed (where orvo-check wrote them), until
// Ctrl-C (exit 0) or an error that watching cannot go on from (exit 1).
int Watch(const Options& options) {
  std::vector<std::string> files;
  for (const std::string& file : options.files) {
    if (std::find(options.folders.begin(), options.folders.end(), file) == options.folders.end())
      files.push_back(file);
  }
  // Watching starts first, so that no change during the first writes is lost.
  ChangeWatch watch(options.folders, files);
  for (const std::string& file : options.files) {
    if (std::find(options.folders.begin(), options.folders.end(), file) != options.folders.end()) {
      CheckFolder(options, file);
    } else {
      TypeFile(options, file);
    }
  }
  std::fflush(stdout);
  for (;;) {
    WatchBatch batch = watch.Next();
    if (batch.stop) return 0;
    if (!batch.error.empty()) {
      std::fprintf(stderr, "orvo-check: %s\n", batch.error.c_str());
      return 1;
    }
    std::sort(batch.changed.begin(), batch.changed.end());
    batch.changed.erase(std::unique(batch.changed.begin(), batch.changed.end()),
                        batch.changed.end());
    for (const std::string& path : batch.changed) {
      if (!IsWatchedTable(options, path)) continue;
      if (ReadExisting(path, 0).kind == ExistingKind::kMissing) {
        TypeOrphan(options, path, TypingsPathFor(path));
        TypeOrphan(options, path, TypingsMapPathFor(path));
      } else {
        TypeFile(options, path);
      }
    }
    std::fflush(stdout);
  }
}

int Run(const std::vector<std::string>& arguments) {
  const auto parsed = ParseCommandLine(arguments, IsFolder);
  if (const std::string* error = std::get_if<std::string>(&parsed)) {
    std::fprintf(stderr, "orvo-check: %s\n%s", error->c_str(), kUsage);
    return 2;
  }
  const Options& options = std::get<Options>(parsed);
  if (options.help) {
    std::fputs(kUsage, stdout);
    std::fputs(kExitStatuses, stdout);
    return 0;
  }
  if (options.watch) return Watch(options);
  bool failed = false;
  for (const std::string& file : options.files) {
    if (std::find(options.folders.begin(), options.folders.end(), file) != options.folders.end()) {
      failed |= CheckFolder(options, file);
    } else {
      failed |= options.typings ? TypeFile(options, file) : ReportFile(options, file);
    }
  }
  std::fflush(stdout);
  return failed ? 1 : 0;
}

}  // namespace

#if defined(_WIN32)
int wmain(int count, wchar_t** wideArguments) {
  if (GetFileType(GetStdHandle(STD_OUTPUT_HANDLE)) == FILE_TYPE_CHAR) SetConsoleOutputCP(CP_UTF8);
  std::vector<std::string> arguments;
  for (int i = 1; i < count; ++i) {
    const int bytes =
        WideCharToMultiByte(CP_UTF8, 0, wideArguments[i], -1, nullptr, 0, nullptr, nullptr);
    std::string argument(bytes > 0 ? bytes - 1 : 0, '\0');
    WideCharToMultiByte(CP_UTF8, 0, wideArguments[i], -1, argument.data(), bytes, nullptr, nullptr);
    arguments.push_back(argument);
  }
  return Run(arguments);
}
#else
int main(int count, char** argumentTexts) {
  return Run(std::vector<std::string>(argumentTexts + 1, argumentTexts + count));
}
#endif

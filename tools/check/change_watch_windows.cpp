/*
 * Reports file changes with one overlapped ReadDirectoryChangesW per watched folder; given folders
 * are watched with their subtrees, and each given file's folder is watched alone. Each watch has a
 * manual-reset event. Next waits on those events together with a global stop event, which a
 * console control handler sets. A completed read is collected into paths and then started again.
 * Failures are kept in the state and returned by the next call to Next.
 */
#include <windows.h>

#include <memory>

#include "change_watch.h"
#include "folder_files.h"
#include "windows_text.h"

namespace {

constexpr DWORD kSettleMilliseconds = 50;
// Name changes (create, delete, rename) of files and folders, plus last-write changes.
constexpr DWORD kChanges =
    FILE_NOTIFY_CHANGE_FILE_NAME | FILE_NOTIFY_CHANGE_DIR_NAME | FILE_NOTIFY_CHANGE_LAST_WRITE;

// Set by Ctrl-C (or Ctrl-Break, or the console closing) in the console's own
// thread; the waiting thread then stops.
HANDLE stopEvent = nullptr;

// Returning TRUE marks the event as handled, so the default handler, which ends the process, does
// not run.
BOOL WINAPI OnConsoleControl(DWORD) {
  SetEvent(stopEvent);
  return TRUE;
}

// Two passes: the first gets the byte count and the second fills the string. The input is counted,
// not NUL-terminated, so no terminator lands in the result.
std::string Utf8(const wchar_t* text, int units) {
  const int bytes = WideCharToMultiByte(CP_UTF8, 0, text, units, nullptr, 0, nullptr, nullptr);
  std::string utf8(bytes, '\0');
  WideCharToMultiByte(CP_UTF8, 0, text, units, utf8.data(), bytes, nullptr, nullptr);
  return utf8;
}

}  // namespace

struct ChangeWatch::State {
  struct Watched {
    HANDLE folder = INVALID_HANDLE_VALUE;
    OVERLAPPED overlapped{};
    // ReadDirectoryChangesW needs a DWORD-aligned buffer, and it must stay at the same address
    // while the read is pending.
    alignas(DWORD) char buffer[64 * 1024];
    std::string name;    // for messages
    std::string prefix;  // joined to a name below
    bool recursive = false;
    // CancelIo ends the pending read before the handle and the buffer it writes into go away.
    ~Watched() {
      if (folder != INVALID_HANDLE_VALUE) {
        CancelIo(folder);
        CloseHandle(folder);
      }
      if (overlapped.hEvent) CloseHandle(overlapped.hEvent);
    }
  };
  // Held through unique_ptr so that each Watched, with its buffer and OVERLAPPED, keeps its
  // address when the vector grows.
  std::vector<std::unique_ptr<Watched>> watches;
  std::string error;

  bool Listen(Watched& watched) {
    // The event is manual-reset, so it is reset before each read; otherwise the last completion
    // would signal again at once.
    ResetEvent(watched.overlapped.hEvent);
    if (ReadDirectoryChangesW(watched.folder, watched.buffer, sizeof watched.buffer,
                              watched.recursive, kChanges, nullptr, &watched.overlapped, nullptr))
      return true;
    error = watched.name + ": cannot watch: " + OsErrorDescription(GetLastError());
    return false;
  }

  void Add(const std::string& folder, std::string prefix, bool recursive) {
    // The +1 leaves room for stopEvent, because one wait takes at most MAXIMUM_WAIT_OBJECTS
    // handles.
    if (watches.size() + 1 >= MAXIMUM_WAIT_OBJECTS) {
      error = folder + ": cannot watch: too many folders at once";
      return;
    }
    auto watched = std::make_unique<Watched>();
    watched->name = folder;
    watched->prefix = std::move(prefix);
    watched->recursive = recursive;
    // FILE_FLAG_BACKUP_SEMANTICS is needed to open a folder; the share flags let other programs
    // create, rename and delete inside it.
    watched->folder = CreateFileW(Wide(folder).c_str(), FILE_LIST_DIRECTORY,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                  OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OVERLAPPED,
                                  nullptr);
    watched->overlapped.hEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    if (watched->folder == INVALID_HANDLE_VALUE || !watched->overlapped.hEvent) {
      error = folder + ": cannot watch: " + OsErrorDescription(GetLastError());
      return;
    }
    // When Listen fails, the Watched is dropped and its destructor closes both handles; error is
    // already set.
    if (Listen(*watched)) watches.push_back(std::move(watched));
  }

  // The changes one completed read gave; false when watching cannot go on.
  bool Collect(Watched& watched, std::vector<std::string>& changed) {
    DWORD bytes = 0;
    // FALSE means do not wait; this runs only after the watch's event has been signalled.
    if (!GetOverlappedResult(watched.folder, &watched.overlapped, &bytes, FALSE)) {
      error = watched.name + ": cannot watch on: " + OsErrorDescription(GetLastError());
      return false;
    }
    // Zero bytes means the buffer overflowed and the system kept no details of the changes.
    if (bytes == 0) {
      error = watched.name + ": cannot watch on: the system dropped changes (too many at once)";
      return false;
    }
    for (DWORD at = 0;;) {
      const auto* change = reinterpret_cast<const FILE_NOTIFY_INFORMATION*>(watched.buffer + at);
      const std::string path =
          watched.prefix +
          Utf8(change->FileName, static_cast<int>(change->FileNameLength / sizeof(wchar_t)));
      const bool cameIn = change->Action == FILE_ACTION_ADDED ||
                          change->Action == FILE_ACTION_RENAMED_NEW_NAME;
      // The subtree watch already covers a new folder, so no watch is added; the folder stands for
      // the files listed below it. Every other entry, including removals, is passed on as named.
      if (cameIn && watched.recursive && IsFolder(path)) {
        const FolderListing listing = FilesBelow(path);
        changed.insert(changed.end(), listing.files.begin(), listing.files.end());
      } else {
        changed.push_back(path);
      }
      if (change->NextEntryOffset == 0) break;
      at += change->NextEntryOffset;
    }
    // Starts the next read on the same buffer, after this read's entries have been copied out.
    return Listen(watched);
  }
};

ChangeWatch::ChangeWatch(const std::vector<std::string>& folders,
                         const std::vector<std::string>& files)
    : state_(std::make_unique<State>()) {
  // Manual-reset, so once set it stays set and every later Next returns stop.
  stopEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  SetConsoleCtrlHandler(&OnConsoleControl, TRUE);
  for (const std::string& folder : folders) {
    state_->Add(folder,
                folder.ends_with('/') || folder.ends_with('\\') ? folder : folder + "\\", true);
  }
  for (const std::string& file : files) {
    const std::size_t separator = file.find_last_of("/\\");
    if (separator == std::string::npos) {
      state_->Add(".", "", false);
    } else {
      state_->Add(file.substr(0, separator + 1), file.substr(0, separator + 1), false);
    }
  }
}

ChangeWatch::~ChangeWatch() = default;

WatchBatch ChangeWatch::Next() {
  WatchBatch batch;
  State& state = *state_;
  for (;;) {
    if (!state.error.empty()) {
      batch.error = state.error;
      return batch;
    }
    std::vector<HANDLE> waits = {stopEvent};
    for (const auto& watched : state.watches) waits.push_back(watched->overlapped.hEvent);
    const DWORD ready = WaitForMultipleObjects(static_cast<DWORD>(waits.size()), waits.data(),
                                               FALSE,
                                               batch.changed.empty() ? INFINITE : kSettleMilliseconds);
    if (ready == WAIT_TIMEOUT) return batch;  // settled
    // When several handles are signalled, the wait returns the lowest index, so stop wins over
    // pending changes.
    if (ready == WAIT_OBJECT_0) {
      batch.stop = true;
      return batch;
    }
    if (ready < WAIT_OBJECT_0 || ready >= WAIT_OBJECT_0 + waits.size()) {
      batch.error = "cannot watch: " + OsErrorDescription(GetLastError());
      return batch;
    }
    // One is subtracted because stopEvent holds index 0. If Collect fails, the error goes into the
    // state and is returned at the top of the loop.
    state.Collect(*state.watches[ready - WAIT_OBJECT_0 - 1], batch.changed);
  }
}

/*
 * Reports file changes below the given folders and in the folders of the given files, using one
 * inotify descriptor and one signalfd for SIGINT and SIGTERM. The constructor blocks those signals
 * and adds one watch per folder, because inotify does not watch below a folder on its own. Next
 * polls both descriptors and turns each event into a path through the map of watch descriptors. A
 * folder that arrives under a recursive watch is watched at once, and its files are reported. Any
 * failure while adding watches is kept in the state and returned by the next call to Next.
 */
#include <poll.h>
#include <signal.h>
#include <sys/inotify.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <map>

#include "change_watch.h"
#include "folder_files.h"

namespace {

// Once a batch holds a change, each poll waits only this long, so the batch is returned after 50
// ms with no new event.
constexpr int kSettleMilliseconds = 50;
// IN_CLOSE_WRITE reports a written file once, when it is closed, rather than once per write;
// IN_ONLYDIR makes a watch on a non-folder fail; the *_SELF events show that a watched folder has
// gone.
constexpr std::uint32_t kEvents = IN_CLOSE_WRITE | IN_CREATE | IN_DELETE | IN_MOVED_FROM |
                                  IN_MOVED_TO | IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR;

}  // namespace

struct ChangeWatch::State {
  int inotify = -1, signals = -1;
  std::string error;
  struct Watched {
    std::string prefix;  // joined to a name below: "folder/", or "" for the current folder
    bool recursive;
    bool top;            // given, or a given file's folder: watching ends with it
    std::string folder;  // for messages
  };
  // Keyed by inotify watch descriptor; inotify gives the same descriptor to a folder that is
  // already watched, so adding that folder again replaces its entry.
  std::map<int, Watched> watches;

  // A failure is stored in error rather than ending the constructor, so the remaining Adds still
  // run; the last failure is what Next reports.
  void Add(const std::string& folder, std::string prefix, bool recursive, bool top) {
    const int watch = inotify_add_watch(inotify, folder.c_str(), kEvents);
    if (watch < 0) {
      error = folder + ": cannot watch: " + std::strerror(errno);
      return;
    }
    watches[watch] = {std::move(prefix), recursive, top, folder};
  }

  // The folder and every folder below it; the files below it, for a folder
  // that came in after the start.
  void AddTree(const std::string& folder, bool top, std::vector<std::string>* filesBelow) {
    // The prefix always ends in '/': "src" gives "src/", and a name below it gives "src/a.fxt".
    Add(folder, folder.ends_with('/') ? folder : folder + "/", true, top);
    const FolderListing listing = FilesBelow(folder);
    for (const std::string& below : listing.folders) Add(below, below + "/", true, false);
    // Files already in a folder that came in before its watch existed may have left no events, so
    // they are reported as changed here.
    if (filesBelow) filesBelow->insert(filesBelow->end(), listing.files.begin(), listing.files.end());
  }
};

ChangeWatch::ChangeWatch(const std::vector<std::string>& folders,
                         const std::vector<std::string>& files)
    : state_(std::make_unique<State>()) {
  sigset_t stopSignals;
  sigemptyset(&stopSignals);
  sigaddset(&stopSignals, SIGINT);
  sigaddset(&stopSignals, SIGTERM);
  // Taken from a signal descriptor, so blocked; and taken even where the
  // shell that started this in the background ignores them.
  signal(SIGINT, SIG_DFL);
  signal(SIGTERM, SIG_DFL);
  // The signals must be blocked before signalfd, so that they wait on the descriptor instead of
  // ending the process.
  sigprocmask(SIG_BLOCK, &stopSignals, nullptr);
  state_->signals = signalfd(-1, &stopSignals, SFD_CLOEXEC);
  state_->inotify = inotify_init1(IN_CLOEXEC);
  // Either failure becomes the state's error, and Next returns it before polling.
  if (state_->inotify < 0 || state_->signals < 0) {
    state_->error = std::string("cannot watch: ") + std::strerror(errno);
    return;
  }
  for (const std::string& folder : folders) state_->AddTree(folder, true, nullptr);
  // Each file's folder is watched without recursion; every file in that folder is reported, not
  // only the given one.
  for (const std::string& file : files) {
    const std::size_t slash = file.rfind('/');
    if (slash == std::string::npos) {
      state_->Add(".", "", false, true);
    } else {
      // The prefix keeps the slash, so "dir/a.fxt" comes back as "dir/" + "a.fxt", the path as
      // given.
      state_->Add(file.substr(0, slash + 1), file.substr(0, slash + 1), false, true);
    }
  }
}

ChangeWatch::~ChangeWatch() {
  if (state_->inotify >= 0) close(state_->inotify);
  if (state_->signals >= 0) close(state_->signals);
}

WatchBatch ChangeWatch::Next() {
  WatchBatch batch;
  State& state = *state_;
  for (;;) {
    if (!state.error.empty()) {
      batch.error = state.error;
      return batch;
    }
    pollfd waits[] = {{state.signals, POLLIN, 0}, {state.inotify, POLLIN, 0}};
    const int ready = poll(waits, 2, batch.changed.empty() ? -1 : kSettleMilliseconds);
    if (ready < 0 && errno == EINTR) continue;
    if (ready < 0) {
      batch.error = std::string("cannot watch: ") + std::strerror(errno);
      return batch;
    }
    if (ready == 0) return batch;  // settled
    // The signal descriptor is checked first, so a stop wins over pending changes and returns with
    // whatever was already collected.
    if (waits[0].revents & POLLIN) {
      batch.stop = true;
      return batch;
    }
    // The buffer is aligned so it can be cast to inotify_event; each read returns whole events.
    alignas(inotify_event) char buffer[64 * 1024];
    const ssize_t got = read(state.inotify, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) {
      batch.error = std::string("cannot watch: ") + std::strerror(errno);
      return batch;
    }
    for (ssize_t at = 0; at < got;) {
      const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
      // Each event is its header plus len bytes of padded name, e.g. 16 + 16 moves the cursor 32
      // bytes.
      at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
      // The overflow event has no watch descriptor, so it is checked before the map lookup.
      if (event->mask & IN_Q_OVERFLOW) {
        batch.error = "cannot watch: the system dropped changes (too many at once)";
        return batch;
      }
      const auto watched = state.watches.find(event->wd);
      if (watched == state.watches.end()) continue;
      // Losing a top folder ends watching; for a lower folder the kernel follows with IN_IGNORED,
      // and that entry is erased.
      if ((event->mask & (IN_DELETE_SELF | IN_MOVE_SELF)) && watched->second.top) {
        batch.error = watched->second.folder + ": the watched folder is gone";
        return batch;
      }
      if (event->mask & IN_IGNORED) {
        state.watches.erase(watched);
        continue;
      }
      // A zero length means the event concerns the watched folder itself, which has no name to
      // join.
      if (event->len == 0) continue;
      const std::string path = watched->second.prefix + event->name;
      if ((event->mask & IN_ISDIR) && (event->mask & (IN_CREATE | IN_MOVED_TO)) &&
          watched->second.recursive) {
        state.AddTree(path, false, &batch.changed);
      } else if (!(event->mask & IN_ISDIR)) {
        batch.changed.push_back(path);
      }
    }
  }
}

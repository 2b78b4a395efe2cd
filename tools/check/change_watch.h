// Change notification for orvo-check --typings --watch, from the platform's
// own (inotify on Linux, ReadDirectoryChangesW on Windows), never by looking
// at the files again and again. Paths are UTF-8.
#pragma once

#include <memory>
#include <string>
#include <vector>

struct WatchBatch {
  std::vector<std::string> changed;  // created, written, renamed or removed files
  bool stop = false;                 // Ctrl-C (SIGINT, SIGTERM): stop cleanly
  std::string error;                 // why watching cannot go on
};

class ChangeWatch {
 public:
  // Watches each folder and everything below it, and the folder of each
  // file. Changes made from here on are reported.
  ChangeWatch(const std::vector<std::string>& folders, const std::vector<std::string>& files);
  ~ChangeWatch();

  // Waits for changes, then returns them once none has come for a moment
  // (kSettle), so that the steps of one save make one batch. Changed paths
  // are the watched folder joined to the name below it with "/" (or "\" on
  // Windows), and for a file the file's path as given; a folder created or
  // renamed in stands for every file below it.
  WatchBatch Next();

 private:
  struct State;
  std::unique_ptr<State> state_;
};

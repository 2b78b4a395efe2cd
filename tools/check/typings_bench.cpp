// Times orvo-check --typings on the benchmark's FXT tables (WORK_DIR/fxt-*.fxt,
// written by orvo_bench): the whole program writing a table's declaration
// and map, median of 5 runs; and for --watch, the time from a save of a
// table (a line added, written under another name and renamed in, as
// editors save) to its rewritten declaration in place, median of 7 saves.
// Each CHECKER is a command that runs orvo-check: the native program, or
// winrun and a Windows program.
//   typings_bench WORK_DIR NAME=CHECKER...
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "timing.h"

extern char** environ;

namespace {

constexpr int kRuns = 5;
constexpr int kSaves = 7;
constexpr double kPatience = 120;  // seconds: a hang, not a slow run

std::vector<std::string> Words(const std::string& command) {
  std::istringstream stream(command);
  std::vector<std::string> words;
  for (std::string word; stream >> word;) words.push_back(word);
  return words;
}

std::string ReadFile(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

void WriteFile(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary).write(bytes.data(), std::streamsize(bytes.size()));
}

ino_t Inode(const std::string& path) {
  struct stat info {};
  return stat(path.c_str(), &info) == 0 ? info.st_ino : 0;
}

// Waits until the file at path is another than before; false after kPatience.
bool WaitForReplacement(const std::string& path, ino_t before) {
  const auto start = std::chrono::steady_clock::now();
  while (Inode(path) == before || Inode(path) == 0) {
    if (std::chrono::steady_clock::now() - start > std::chrono::duration<double>(kPatience))
      return false;
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
  return true;
}

pid_t Start(std::vector<std::string> words) {
  std::vector<char*> argv;
  for (std::string& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  pid_t child = 0;
  if (posix_spawnp(&child, argv[0], &actions, nullptr, argv.data(), environ) != 0) child = -1;
  posix_spawn_file_actions_destroy(&actions);
  return child;
}

// The tables of the loaders' benchmark, smallest first.
std::vector<std::string> Tables(const std::string& workDir) {
  std::vector<std::pair<off_t, std::string>> tables;
  if (DIR* entries = opendir(workDir.c_str())) {
    while (const dirent* entry = readdir(entries)) {
      const std::string name = entry->d_name;
      if (!name.starts_with("fxt-") || !name.ends_with(".fxt")) continue;
      struct stat info {};
      stat((workDir + "/" + name).c_str(), &info);
      tables.emplace_back(info.st_size, workDir + "/" + name);
    }
    closedir(entries);
  }
  std::sort(tables.begin(), tables.end());
  std::vector<std::string> paths;
  for (const auto& table : tables) paths.push_back(table.second);
  return paths;
}

// The median time from a save of the table to its rewritten declaration.
double WatchSeconds(const std::vector<std::string>& checker, const std::string& table,
                    const std::string& folder) {
  mkdir(folder.c_str(), 0777);
  const std::string copy = folder + "/table.fxt", declaration = copy + ".d.ts";
  std::string bytes = ReadFile(table);
  WriteFile(copy, bytes);
  std::remove(declaration.c_str());
  std::vector<std::string> command = checker;
  for (const char* word : {"--typings", "--watch"}) command.push_back(word);
  command.push_back(folder);
  const pid_t watcher = Start(command);
  if (watcher < 0) return -1;
  std::vector<double> times;
  bool rewritten = WaitForReplacement(declaration, 0);
  for (int save = 0; rewritten && save < kSaves; ++save) {
    bytes += "SAVED_" + std::to_string(save) + " a line added\n";
    WriteFile(folder + "/table.fxt.saving", bytes);
    const ino_t before = Inode(declaration);
    const auto start = std::chrono::steady_clock::now();
    std::rename((folder + "/table.fxt.saving").c_str(), copy.c_str());
    rewritten = WaitForReplacement(declaration, before);
    times.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    // The rest of the watcher's work for this save (the map, its lines)
    // before the next, so that saves do not queue.
    std::this_thread::sleep_for(std::chrono::duration<double>(std::max(0.5, 2 * times.back())));
  }
  kill(watcher, SIGINT);
  int status = 0;
  waitpid(watcher, &status, 0);
  if (!rewritten || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return -1;
  return orvo_bench::Median(times);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: %s WORK_DIR NAME=CHECKER...\n", argv[0]);
    return 2;
  }
  const std::string workDir = argv[1];
  const std::vector<std::string> tables = Tables(workDir);
  if (tables.empty()) {
    std::fprintf(stderr, "no fxt-*.fxt in %s\n", workDir.c_str());
    return 1;
  }
  std::printf("orvo-check --typings: a table's declaration and map, the whole program (median of "
              "%d runs);\n--watch: from a save to the rewritten declaration (median of %d saves)\n",
              kRuns, kSaves);
  std::printf("%-8s %12s %14s %14s\n", "machine", "table", "--typings", "--watch");
  for (int i = 2; i < argc; ++i) {
    const std::string machine = argv[i];
    const std::size_t equals = machine.find('=');
    const std::string name = machine.substr(0, equals);
    const std::vector<std::string> checker = Words(machine.substr(equals + 1));
    for (const std::string& table : tables) {
      std::string command;
      for (const std::string& word : checker) command += "'" + word + "' ";
      command += "--typings '" + table + "' >/dev/null";
      int status = 0;
      const double typings =
          orvo_bench::MedianSeconds(kRuns, [&] { status |= std::system(command.c_str()); });
      const double watch = WatchSeconds(checker, table, workDir + "/watch-" + name);
      if (status != 0 || watch < 0) {
        std::fprintf(stderr, "%s: orvo-check failed on %s\n", name.c_str(), table.c_str());
        return 1;
      }
      struct stat info {};
      stat(table.c_str(), &info);
      std::printf("%-8s %9.1f MB %11.1f ms %11.1f ms\n", name.c_str(), info.st_size / 1e6,
                  typings * 1e3, watch * 1e3);
      std::fflush(stdout);
    }
  }
  return 0;
}

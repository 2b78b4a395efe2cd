// The host simulator: loads plug-ins into the stand-in host and performs
// imports and commands, one per action, printing what the host received and
// every breach of the host contract. Users run it as scripts/orvo-run:
//
//   orvo-run [--typings-dir DIR] [--base DIR] [--heap] PLUGIN.orvo... [-- ACTION]
//
// Without an ACTION after "--", actions are read from standard input, one a
// line, fields separated by tabs (action_script.h). Every line is checked
// before the first one runs, each known command's arguments against its
// entry in command_table.h, and the plug-in files before any is loaded.
// Exit statuses: see kExitStatuses.
#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <cstdint>
#include <cstdio>
#include <new>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "action_script.h"
#include "pe_image.h"
#include "tesk_control.h"
#include "value_text.h"

namespace {

using orvo_tools::Action;
using orvo_tools::Argument;
using orvo_tools::WindowsPath;

// The exit statuses, each with what ran.
enum ExitStatus {
  kExitRan = 0,
  kExitNotLoaded = 1,    // a plug-in file is a DLL for this machine but did not load: no action ran
  kExitUsage = 2,        // the command line or a line of the script is wrong: no action ran
  kExitBreached = 3,     // a plug-in broke the host's rules: every action ran
  kExitScriptFault = 4,  // found while running: the actions before it ran, then the run stopped
  kExitOutOfMemory = 5,  // the simulator ran out of memory: the actions before it ran
};

constexpr bool kIs64Bit = sizeof(void*) == 8;

std::string ToUtf8(const wchar_t* text) {
  const int size = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
  std::string utf8(size > 0 ? size - 1 : 0, '\0');
  WideCharToMultiByte(CP_UTF8, 0, text, -1, utf8.data(), size, nullptr, nullptr);
  return utf8;
}

std::wstring ToUtf16(const std::string& text) {
  const int size = MultiByteToWideChar(CP_UTF8, 0, text.c_str(), -1, nullptr, 0);
  std::wstring wide(size > 0 ? size - 1 : 0, L'\0');
  MultiByteToWideChar(CP_UTF8, 0, text.c_str(), -1, wide.data(), size);
  return wide;
}

// The system's words for an error code, without the line end it ends with.
std::string SystemMessage(DWORD error) {
  wchar_t* text = nullptr;
  FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                     FORMAT_MESSAGE_IGNORE_INSERTS,
                 nullptr, error, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
  std::string message = text == nullptr ? "" : ToUtf8(text);
  LocalFree(text);
  while (!message.empty() && (message.back() == '\n' || message.back() == '\r' ||
                              message.back() == ' ' || message.back() == '.'))
    message.pop_back();
  return message.empty() ? "error " + std::to_string(error)
                         : message + " (error " + std::to_string(error) + ")";
}

// A host hands plug-ins full paths, whatever the user typed.
std::string FullPath(const std::string& path) {
  const std::wstring wide = ToUtf16(path);
  std::wstring buffer(GetFullPathNameW(wide.c_str(), 0, nullptr, nullptr), L'\0');
  if (buffer.empty() || GetFullPathNameW(wide.c_str(), static_cast<DWORD>(buffer.size()),
                                         buffer.data(), nullptr) == 0)
    return path;
  return ToUtf8(buffer.c_str());
}

// A directory's full path without a trailing separator: the host's
// directories come that way, and paths are joined to them with one.
std::string FullDirectory(const std::string& path) {
  std::string full = FullPath(path);
  if (full.ends_with('\\')) full.pop_back();
  return full;
}

bool IsAbsolute(const std::string& path) {
  return (path.size() >= 2 && path[1] == ':') ||
         (!path.empty() && (path[0] == '\\' || path[0] == '/'));
}

bool IsFolder(const std::string& path) {
  const DWORD attributes = GetFileAttributesW(ToUtf16(path).c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

// Why a plug-in file cannot be loaded into this simulator, with what to do;
// empty when it is a DLL for this machine. Named as the user typed it.
std::string PluginFileProblem(const std::string& typed, const std::string& path) {
  const HANDLE file = CreateFileW(ToUtf16(path).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                  OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    const DWORD error = GetLastError();
    if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND)
      return typed + ": no such file; give the path of a .orvo file, in full or from the current folder";
    if (IsFolder(path)) return typed + " is a folder; give the path of a .orvo file in it";
    return typed + " cannot be read: " + SystemMessage(error);
  }
  std::string head(orvo_tools::kPeHeadBytes, '\0');
  DWORD read = 0;
  ReadFile(file, head.data(), static_cast<DWORD>(head.size()), &read, nullptr);
  CloseHandle(file);
  head.resize(read);
  const char* wanted = kIs64Bit ? "x64\\ (the 64-bit plug-ins)" : "x86\\ (the 32-bit plug-ins)";
  switch (orvo_tools::ClassifyPeImage(head)) {
    case orvo_tools::PeImage::kNotPe:
      return typed + " is no Windows DLL, so no plug-in; give a .orvo file, such as those in " +
             wanted;
    case orvo_tools::PeImage::kProgram:
      return typed + " is a Windows program, not a plug-in; give a .orvo file, such as those in " +
             wanted;
    case orvo_tools::PeImage::kOtherMachine:
      return typed + " is a DLL for neither 32- nor 64-bit x86 Windows; give a .orvo file, such as those in " +
             wanted;
    case orvo_tools::PeImage::kDll32:
      return kIs64Bit ? typed + " is a 32-bit plug-in: run simulator\\x86\\orvo-run.exe" : "";
    case orvo_tools::PeImage::kDll64:
      return kIs64Bit ? "" : typed + " is a 64-bit plug-in: run simulator\\x64\\orvo-run.exe";
  }
  return {};
}

// What an action handed back: a command's outputs (an import has none).
struct Output {
  char kind;
  int32_t i;
  float f;
  std::string s;
};

// The command names that the loaded plug-ins registered.
std::set<std::string> RegisteredCommands() {
  std::set<std::string> names;
  for (int32_t i = 0; i < TeskEventCount(); ++i) {
    const std::string_view event = TeskEvent(i);
    if (event.starts_with("command:"))
      names.emplace(event.substr(8, event.rfind(':') - 8));  // after the name: ":CATEGORY"
  }
  return names;
}

// Why a command name is not one of those registered; empty when it is.
std::string UnknownCommand(const std::string& name, const std::set<std::string>& registered) {
  if (registered.contains(name)) return {};
  if (name.find(' ') != std::string::npos)
    return "\"" + name +
           "\" is not an action; expected import<TAB>PATH or COMMAND<TAB>ARGUMENT..., "
           "fields separated by tabs, not spaces";
  return "no loaded plug-in registered the command \"" + name +
         "\"; expected import<TAB>PATH or COMMAND<TAB>ARGUMENT...";
}

class Run {
 public:
  Run(std::string base, bool showHeap) : base_(std::move(base)), showHeap_(showHeap) {}

  // Performs the actions in order, until one shows a mistake of the script
  // that only running could find; returns the exit status.
  ExitStatus Perform(const std::vector<Action>& actions) {
    for (const Action& action : actions) {
      TeskHeapCounts before;
      TeskGetHeapCounts(&before);
      if (action.isImport) {
        Import(action);
      } else if (!Command(action, actions)) {
        return kExitScriptFault;
      }
      TeskHeapCounts after;
      TeskGetHeapCounts(&after);
      const int32_t allocations = after.allocations - before.allocations;
      const int32_t releases = after.releases - before.releases;
      if (showHeap_)
        Print("heap: +" + std::to_string(allocations) + " -" + std::to_string(releases));
      const std::string counts =
          " (+" + std::to_string(allocations) + " -" + std::to_string(releases) + ")";
      if (allocations != releases)
        Violation(action.label + ": heap calls out of balance" + counts);
      else if (showHeap_ && !action.isImport && allocations > 0)
        Violation(action.label + ": a command allocated" + counts);
      if (!ShowInputMismatches(action)) return kExitScriptFault;
    }
    return Breached() ? kExitBreached : kExitRan;
  }

  // Host log lines and violations recorded since the last call, to stderr.
  void ShowNewLog() {
    for (; logShown_ < TeskLogCount(); ++logShown_)
      std::fprintf(stderr, "log: %s\n", TeskLogLine(logShown_));
    for (; violationsShown_ < TeskViolationCount(); ++violationsShown_)
      std::fprintf(stderr, "violation: %s\n", TeskViolation(violationsShown_));
  }

  bool Breached() const { return TeskViolationCount() + ownViolations_ > 0; }

 private:
  // The path goes to the loader as the script wrote it, joined to the base
  // byte for byte when relative: a host does not repair what it was given.
  // The loader's text is printed from the host's block, which is then freed:
  // a text of hundreds of megabytes is never held twice.
  void Import(const Action& action) {
    outputs_.emplace_back();
    const std::string path = WindowsPath(action.path);
    const std::string full = IsAbsolute(path) ? path : base_ + "\\" + path;
    int32_t found = 0;
    const char* text = TeskImport(full.c_str(), &found);
    ShowNewLog();
    if (!found)
      Print("no loader");
    else
      Print(text == nullptr ? "null" : std::string_view(text));
    TeskReleaseBlocks();
  }

  // Runs a command; false when a reference named an output that its action,
  // a command not in the table, did not give.
  bool Command(const Action& action, const std::vector<Action>& actions) {
    std::vector<TeskValue> inputs;
    for (const Argument& argument : action.arguments) {
      if (argument.action == 0) {
        inputs.push_back({argument.kind, argument.i, argument.f, argument.text.c_str()});
        continue;
      }
      const std::vector<Output>& given = outputs_[argument.action - 1];
      std::string kinds;
      for (const Output& output : given) kinds += output.kind;
      const std::string error =
          orvo_tools::ReferenceProblem(argument, actions[argument.action - 1], kinds);
      if (!error.empty()) {
        std::fprintf(stderr, "usage: %s: %s: %s\n", action.where.c_str(), argument.field.c_str(),
                     error.c_str());
        return false;
      }
      const Output& output = given[argument.output - 1];
      inputs.push_back({output.kind, output.i, output.f, output.s.c_str()});
    }
    static TeskOutcome outcome;
    TeskRunCommand(action.command.c_str(), inputs.data(), static_cast<int32_t>(inputs.size()),
                   &outcome);
    outputs_.emplace_back();
    std::string line;
    for (int32_t i = 0; i < outcome.outputCount; ++i) {
      const TeskValue& output = outcome.outputs[i];
      outputs_.back().push_back(
          {static_cast<char>(output.kind), output.i, output.f, output.kind == 's' ? output.s : ""});
      line += orvo_tools::ValueText(output) + '\t';
    }
    line += outcome.flag == -1 ? "flag:-" : "flag:" + std::to_string(outcome.flag);
    ShowNewLog();
    Print(line + "\tstatus:" + std::to_string(outcome.status));
    return true;
  }

  // Inputs a command read other than those given: a breach by the plug-in
  // when the command is in the table (its arguments were checked against
  // it), else the script's mistake, which stops the run. False for that.
  bool ShowInputMismatches(const Action& action) {
    bool scriptFault = false;
    for (; mismatchesShown_ < TeskInputMismatchCount(); ++mismatchesShown_) {
      const char* mismatch = TeskInputMismatch(mismatchesShown_);
      if (action.known != nullptr) {
        Violation(mismatch);
      } else {
        std::fprintf(stderr, "usage: %s: %s: the script gave other arguments than it reads\n",
                     action.where.c_str(), mismatch);
        scriptFault = true;
      }
    }
    return !scriptFault;
  }

  void Print(std::string_view line) {
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
  }

  void Violation(const std::string& what) {
    std::fprintf(stderr, "violation: %s\n", what.c_str());
    ++ownViolations_;
  }

  std::string base_;
  bool showHeap_;
  int logShown_ = 0;
  int violationsShown_ = 0;
  int mismatchesShown_ = 0;
  int ownViolations_ = 0;
  std::vector<std::vector<Output>> outputs_;  // per action performed
};

const char kUsage[] =
    "usage: orvo-run [--typings-dir DIR] [--base DIR] [--heap] PLUGIN.orvo... [-- ACTION]\n";

const char kExitStatuses[] =
    "Exit status:\n"
    "  0  every action ran, and no plug-in broke the host's rules\n"
    "  1  a plug-in did not load (its start-up failed, or a DLL it needs is missing);\n"
    "     no action ran\n"
    "  2  usage error: an option, a plug-in file, a folder or a line of the script is\n"
    "     wrong; no action ran\n"
    "  3  a plug-in broke the host's rules (each breach printed as \"violation: TEXT\");\n"
    "     every action ran\n"
    "  4  a mistake of the script that only running finds (a command not known to the\n"
    "     simulator read other arguments than the line gave, or gave no output that a\n"
    "     reference names); the actions before it ran, then the run stopped\n"
    "  5  the simulator ran out of memory; the actions before it ran\n";

int Usage(const std::string& problem) {
  std::fprintf(stderr, "orvo-run: %s\n%s", problem.c_str(), kUsage);
  return kExitUsage;
}

int Help() {
  std::fputs(kUsage, stdout);
  std::fputs(
      "Loads the plug-ins, then performs the ACTION after --, or one action a line of standard\n"
      "input, fields separated by tabs:\n"
      "  import PATH             prints the loader's JSON text, null, or no loader\n"
      "  COMMAND ARGUMENT...     prints the outputs, the flag and the status\n"
      "Arguments: i:INT, f:FLOAT, s:TEXT (as written: s:C:\\temp\\new.ini; s:@@TEXT for @TEXT),\n"
      "e:TEXT (with \\t \\r \\n \\\\, for a text with a tab or line break), or\n"
      "i:@N.M, f:@N.M, s:@N.M for the M-th output of the N-th action.\n"
      "Known commands, checked before anything runs:\n",
      stdout);
  for (const orvo_tools::CommandSignature& command : orvo_tools::KnownCommands())
    std::printf("  %.*s %s\n", static_cast<int>(command.name.size()), command.name.data(),
                orvo_tools::DescribeInputs(command).c_str());
  std::fputs(kExitStatuses, stdout);
  return kExitRan;
}

int Main(const std::vector<std::string>& args) {
  std::string typingsDir = FullDirectory(".");
  std::string base = typingsDir;
  bool showHeap = false;
  std::vector<std::string> plugins;
  std::vector<orvo_tools::ScriptLine> lines;
  bool haveAction = false;
  for (size_t i = 0; i < args.size(); ++i) {
    if (args[i] == "--help") {
      return Help();
    } else if (args[i] == "--typings-dir" || args[i] == "--base") {
      if (i + 1 == args.size()) return Usage(args[i] + " takes a folder");
      const std::string& typed = args[++i];
      const std::string full = FullDirectory(WindowsPath(typed));
      if (!IsFolder(full)) {
        std::fprintf(stderr, "orvo-run: %s %s: no such folder; create it, or name another\n",
                     args[i - 1].c_str(), typed.c_str());
        return kExitUsage;
      }
      (args[i - 1] == "--base" ? base : typingsDir) = full;
    } else if (args[i] == "--heap") {
      showHeap = true;
    } else if (args[i] == "--") {
      haveAction = true;
      if (i + 1 == args.size()) return Usage("no action after --");
      lines.push_back({0, {args.begin() + i + 1, args.end()}});
      break;
    } else if (args[i].starts_with("--")) {
      return Usage("unknown option " + args[i]);
    } else {
      plugins.push_back(args[i]);
    }
  }
  if (plugins.empty()) return Usage("no plug-in given");
  if (!haveAction) {
    std::string input;
    char chunk[65536];
    for (size_t n; (n = std::fread(chunk, 1, sizeof chunk, stdin)) > 0;) input.append(chunk, n);
    const std::string error = orvo_tools::SplitScript(input, lines);
    if (!error.empty()) {
      std::fprintf(stderr, "usage: %s\n", error.c_str());
      return kExitUsage;
    }
  }

  // Every line is checked before anything runs: its form and a known
  // command's arguments first, then the plug-in files, then, once the
  // plug-ins are loaded, each command's name.
  std::vector<Action> actions;
  const std::string error = orvo_tools::ParseScript(lines, actions);
  if (!error.empty()) {
    std::fprintf(stderr, "usage: %s\n", error.c_str());
    return kExitUsage;
  }
  for (const std::string& plugin : plugins) {
    const std::string problem = PluginFileProblem(plugin, WindowsPath(plugin));
    if (!problem.empty()) {
      std::fprintf(stderr, "orvo-run: %s\n", problem.c_str());
      return kExitUsage;
    }
  }

  TeskSetDirectory(typingsDir.c_str());
  TeskSetBase(base.c_str());
  Run run(base, showHeap);
  for (const std::string& plugin : plugins) {
    const HMODULE module = LoadLibraryW(ToUtf16(WindowsPath(plugin)).c_str());
    const DWORD loadError = GetLastError();
    run.ShowNewLog();
    if (module == nullptr) {
      std::fprintf(stderr, "orvo-run: %s did not load: %s\n", plugin.c_str(),
                   SystemMessage(loadError).c_str());
      return kExitNotLoaded;
    }
    TeskCountHeap(module);
  }
  const std::set<std::string> registered = RegisteredCommands();
  for (const Action& action : actions) {
    const std::string unknown = action.isImport ? "" : UnknownCommand(action.command, registered);
    if (!unknown.empty()) {
      std::fprintf(stderr, "usage: %s: %s\n", action.where.c_str(), unknown.c_str());
      return kExitUsage;
    }
  }
  return run.Perform(actions);
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  _setmode(_fileno(stdout), _O_BINARY);
  _setmode(_fileno(stdin), _O_BINARY);
  _setmode(_fileno(stderr), _O_BINARY);
  try {
    std::vector<std::string> args;
    for (int i = 1; i < argc; ++i) args.push_back(ToUtf8(argv[i]));
    return Main(args);
  } catch (const std::bad_alloc&) {
    std::fputs("orvo-run: out of memory; the actions before this point ran\n", stderr);
    return kExitOutOfMemory;
  }
}

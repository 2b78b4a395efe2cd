// The host simulator's script: action lines read into actions and checked
// before anything runs, each known command's arguments against its table
// entry (command_table.h). No Windows calls.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "command_table.h"

namespace orvo_tools {

// One argument of a command: a literal value, or an earlier action's output.
struct Argument {
  char kind;          // 'i', 'f' or 's' (an e: text is an 's')
  std::string field;  // as written, for messages
  std::string text;   // a literal text, as the command gets it
  int32_t i = 0;
  float f = 0;
  int action = 0;  // 1-based action whose output this is; 0 for a literal
  int output = 0;  // 1-based output of that action
};

struct Action {
  std::string where;  // how messages name its place: "line 3", or "the action after --"
  std::string label;  // how messages name it: the command, or "import PATH"
  bool isImport = false;
  std::string path;  // an import's, as written
  std::string command;
  std::vector<Argument> arguments;
  const CommandSignature* known = nullptr;  // null for a command not in the table
};

// An action as written: its line, split at tabs.
struct ScriptLine {
  int number;  // 1-based, counting empty lines; 0 for the action after "--"
  std::vector<std::string> fields;
};

std::vector<std::string> SplitTabs(std::string_view line);

// The non-empty lines of a script's bytes, line ends LF or CR LF, after a
// UTF-8 byte-order mark at the start, if any: what Windows editors write.
// Returns an error text, empty on success: a line that holds a NUL byte.
std::string SplitScript(std::string_view input, std::vector<ScriptLine>& lines);

// Reads the lines into actions. Returns an error text, empty on success,
// naming the line: a malformed line or argument, a reference to no earlier
// command, a known command given other arguments than it takes, or a
// reference to an output that a known command does not give.
std::string ParseScript(const std::vector<ScriptLine>& lines, std::vector<Action>& actions);

// Why a reference cannot take its value from an action whose outputs are of
// these kinds; empty when it can.
std::string ReferenceProblem(const Argument& argument, const Action& source,
                             std::string_view outputKinds);

}  // namespace orvo_tools

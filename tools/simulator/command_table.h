// The commands of the plug-ins that the host simulator knows, with their
// inputs and outputs in order, so that a script's wrong arguments are found
// before anything runs. No Windows calls.
#pragma once

#include <span>
#include <string>
#include <string_view>

namespace orvo_tools {

// A value's kind: 'i' integer, 'f' float, 's' text.
struct CommandInput {
  std::string_view name;
  char kind;
};

struct CommandSignature {
  std::string_view name;
  std::span<const CommandInput> inputs;
  std::string_view outputs;  // the kinds of the outputs, in order
};

// Kesmet's six commands and Tambrel's three.
std::span<const CommandSignature> KnownCommands();

// The known command of that name, or null.
const CommandSignature* FindCommand(std::string_view name);

// "an integer", "a float", "a text".
std::string KindName(char kind);

// What a command takes, as messages say it: "file, section, key (3 texts)",
// "value, file, section, key (an integer, then 3 texts)".
std::string DescribeInputs(const CommandSignature& command);

}  // namespace orvo_tools

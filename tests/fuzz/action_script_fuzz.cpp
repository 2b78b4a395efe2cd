// Any bytes as the host simulator's script: read without a crash, and when
// they are taken, every known command's arguments are those its table entry
// lists and every reference names an earlier command.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "action_script.h"
#include "fuzz_check.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  std::vector<orvo_tools::ScriptLine> lines;
  if (!orvo_tools::SplitScript(input, lines).empty()) return 0;
  std::vector<orvo_tools::Action> actions;
  if (!orvo_tools::ParseScript(lines, actions).empty()) return 0;
  for (size_t n = 0; n < actions.size(); ++n) {
    const orvo_tools::Action& action = actions[n];
    if (action.known != nullptr) {
      FUZZ_CHECK(action.arguments.size() == action.known->inputs.size());
      for (size_t i = 0; i < action.arguments.size(); ++i)
        FUZZ_CHECK(action.arguments[i].kind == action.known->inputs[i].kind);
    }
    for (const orvo_tools::Argument& argument : action.arguments)
      FUZZ_CHECK(argument.action == 0 ||
                 (argument.action <= static_cast<int>(n) && !actions[argument.action - 1].isImport));
  }
  return 0;
}

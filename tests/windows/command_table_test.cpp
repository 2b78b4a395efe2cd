// The host simulator's table of known commands against the shipped
// plug-ins: every command a plug-in registers is in the table, and given
// inputs of the kinds its entry lists, it reads exactly those and gives
// outputs of the kinds the entry lists.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "command_table.h"
#include "support.h"

namespace orvo_test {
namespace {

TEST(CommandTable, MatchesWhatThePluginsRead) {
  TeskReset();
  const TempDir dir;
  TeskSetBase(dir.path().c_str());  // the writes' file "x" goes there
  const Plugin kesmet("Kesmet.orvo");
  std::optional<Plugin> tambrel;
  if (kTambrelBuilt) tambrel.emplace("Tambrel.orvo");

  std::vector<std::string> registered;
  for (const std::string& event : Events())
    if (event.starts_with("command:"))
      registered.push_back(event.substr(8, event.rfind(':') - 8));
  EXPECT_EQ(registered.size(), kTambrelBuilt ? 9u : 6u);
  for (const std::string& name : registered) {
    const orvo_tools::CommandSignature* command = orvo_tools::FindCommand(name);
    ASSERT_NE(command, nullptr) << name << " is not in the simulator's table";
    std::vector<TeskValue> inputs;
    for (const orvo_tools::CommandInput& input : command->inputs)
      inputs.push_back(input.kind == 'i' ? Int(0) : input.kind == 'f' ? Float(0) : Str("x"));
    const Ran ran = orvo_test::Run(name.c_str(), inputs);
    EXPECT_EQ(ran.violations, 0) << name;
    std::string outputs;
    for (const std::string& output : ran.outputs) outputs += output[0] == 'e' ? 's' : output[0];
    EXPECT_EQ(outputs, command->outputs) << name;
  }
  EXPECT_EQ(Violations(), std::vector<std::string>{});
}

}  // namespace
}  // namespace orvo_test

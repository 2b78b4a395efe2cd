// The stand-in host's contract check of GetStringParam's size, through a
// command this program registers itself.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "support.h"

namespace orvo_test {
namespace {

int32_t gSize;  // the size the command passes

// Takes its string input into a buffer of gSize bytes and hands it back.
CommandStatus ORVO_CDECL Echo(HostContext context) noexcept {
  char buffer[256];
  std::memset(buffer, 'x', sizeof buffer);
  GetStringParam(context, buffer, gSize);
  SetStringParam(context, buffer);
  return 0;
}

// The interface's 128 and the 129 of plug-ins that see cuts are taken, and
// the text is cut to fit; any other size is a breach, still honoured.
TEST(StandInHostTest, GetStringParamTakesSize128Or129) {
  const std::string text(200, 't');
  const struct {
    int32_t size;
    std::vector<std::string> violations;
  } cases[] = {
      {128, {}},
      {129, {}},
      {127, {"ECHO: GetStringParam with size 127"}},
      {256, {"ECHO: GetStringParam with size 256"}},
  };
  for (const auto& c : cases) {
    TeskReset();
    RegisterCommand("ECHO", &Echo, "test");
    gSize = c.size;
    const Ran ran = orvo_test::Run("ECHO", {Str(text.c_str())});
    EXPECT_EQ(ran.outputs, std::vector<std::string>{"s:" + text.substr(0, c.size - 1)}) << c.size;
    EXPECT_EQ(Violations(), c.violations) << c.size;
  }
  TeskReset();
}

}  // namespace
}  // namespace orvo_test

// Any bytes, written as the host simulator prints a string, stay on one field
// of one line and read back as the same bytes through the argument form the
// simulator reads.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz_check.h"
#include "value_text.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const std::string written = orvo_tools::StringText(text);
  FUZZ_CHECK(written.find_first_of("\t\r\n") == std::string::npos);
  std::string read;
  const std::string_view argument = std::string_view(written).substr(2);
  if (written.starts_with("e:"))
    FUZZ_CHECK(orvo_tools::UnescapeText(argument, read).empty());
  else  // never a single leading "@", which would make it a reference
    FUZZ_CHECK(written.starts_with("s:") && (!argument.starts_with('@') || argument.starts_with("@@")) &&
               orvo_tools::ReadPlainText(argument, read).empty());
  FUZZ_CHECK(read == text);
  return 0;
}

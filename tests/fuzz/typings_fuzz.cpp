// orvo-check --typings on arbitrary bytes: a declaration exactly where the
// loader gives an object, with its keys in the loader's order; whatever the
// keys and values hold, the declaration keeps one line per line it writes
// (no line end, U+2028 or U+2029 of a value's or key's own), a comment per
// value that ends only at its end, and each key's place lies within the table.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_check.h"
#include "loader_result.h"
#include "table_typings.h"

namespace {

std::size_t Count(std::string_view text, std::string_view what) {
  std::size_t count = 0;
  for (std::size_t at = text.find(what); at != std::string_view::npos; at = text.find(what, at + 1))
    ++count;
  return count;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const auto keys = TableKeys(bytes);
  const auto json = QuorletJson(bytes);
  FUZZ_CHECK(keys.has_value() == json.has_value());
  if (!keys) return 0;
  std::vector<std::string> names;
  const auto lineBreaks = static_cast<std::size_t>(
      std::count(bytes.begin(), bytes.end(), '\n') + std::count(bytes.begin(), bytes.end(), '\r') +
      Count(bytes, "\xE2\x80\xA8") + Count(bytes, "\xE2\x80\xA9"));
  for (const TableKey& key : *keys) {
    names.push_back(key.key);
    FUZZ_CHECK(key.keyStart.line <= key.keyEnd.line && key.keyEnd.line <= key.valueEnd.line);
    FUZZ_CHECK(key.valueEnd.line <= lineBreaks);
  }
  FUZZ_CHECK(names == JsonObjectKeys(*json));

  const TypingsFiles files = TableTypings("t.fxt", *keys);
  const std::string& text = files.declaration;
  FUZZ_CHECK(Count(text, "\n") == 2 * keys->size() + 6);
  FUZZ_CHECK(Count(text, "\r") == 0 && Count(text, "\xE2\x80\xA8") == 0 &&
             Count(text, "\xE2\x80\xA9") == 0);
  // Each documentation line ends its comment once, at its end.
  std::size_t comments = 0;
  for (std::size_t start = 0; start < text.size();) {
    const std::size_t end = text.find('\n', start);
    const std::string_view line(text.data() + start, end - start);
    if (line.starts_with("  /** ")) {
      ++comments;
      FUZZ_CHECK(line.ends_with(" */") && Count(line, "*/") == 1);
    }
    start = end + 1;
  }
  FUZZ_CHECK(comments == keys->size());
  FUZZ_CHECK(Count(files.map, "\n") == 2);
  return 0;
}

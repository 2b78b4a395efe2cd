/*
 * Selects which found files get checked, and maps a declaration or map path back to its table.
 * FilesToCheck keeps names that have a loader, or only .fxt names for --typings. It then sorts
 * them, so the order does not depend on the walk.
 */
#include "folder_paths.h"

#include <algorithm>

#include "file_check.h"

std::vector<std::string> FilesToCheck(std::vector<std::string> filesBelow, bool typings) {
  std::erase_if(filesBelow, [typings](const std::string& path) {
    const std::optional<Loader> loader = LoaderFor(path);
    return !loader || (typings && loader != Loader::kQuorlet);
  });
  // A byte-wise sort.
  std::sort(filesBelow.begin(), filesBelow.end());
  return filesBelow;
}

std::optional<std::string> TableOfTypingsFile(std::string_view path) {
  // "a.fxt.d.ts" and "a.fxt.d.ts.map" both give "a.fxt"; the suffix match is case-sensitive, while
  // the table's pattern is not.
  for (const std::string_view suffix : {".d.ts", ".d.ts.map"}) {
    if (!path.ends_with(suffix)) continue;
    const std::string_view table = path.substr(0, path.size() - suffix.size());
    if (LoaderFor(table) == Loader::kQuorlet) return std::string(table);
  }
  return std::nullopt;
}

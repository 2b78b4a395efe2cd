// Which files below a folder argument orvo-check takes, and which are a
// table's declaration files. Pure logic.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The files below a folder that orvo-check takes, in byte order of their
// paths: every .fxt, .txt and .text file, or, for --typings, every .fxt.
std::vector<std::string> FilesToCheck(std::vector<std::string> filesBelow, bool typings);

// The table whose declaration ("strings.fxt.d.ts") or map
// ("strings.fxt.d.ts.map") the path names; nullopt for any other name.
std::optional<std::string> TableOfTypingsFile(std::string_view path);

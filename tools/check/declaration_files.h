// The file operations of --typings: what is in a declaration's place, seen
// without following a link or opening a device or pipe; a file replaced at
// once; a file removed. Paths are UTF-8.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "typings_output.h"

// What is at path; for a regular file, its first bytes, at most limit.
ExistingFile ReadExisting(const std::string& path, std::size_t limit);

// Writes the bytes to a new file in path's folder, then renames it to path,
// so that a reader sees the old file or the new one, never part of one.
// The system's reason on failure (the new file removed), the empty text on
// success.
std::string ReplaceFile(const std::string& path, std::string_view bytes);

// Removes the file (a link itself, not what it names); the system's reason
// on failure.
std::string RemoveFile(const std::string& path);

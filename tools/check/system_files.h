// The little orvo-check asks of the operating system: a file's bytes, a
// file written, and the system's reason when either fails. Paths are UTF-8.
#pragma once

#include <string>
#include <string_view>

struct FileBytes {
  bool read = false;
  std::string bytes;   // the whole file, when read
  std::string reason;  // the system's text, when not
  // What the path names in place of a file ("a FIFO", "a device's name on
  // Windows"), when that is why it was not read; empty otherwise.
  std::string notAFile;
};

// What a path that NamesDevice takes names in place of a file.
inline constexpr char kDeviceNameText[] = "a device's name on Windows";

// The bytes of a regular (on Windows: disk) file. A path that names a device
// on Windows (NamesDevice, on every system), a device, a pipe, a socket or
// anything else that is no regular file is never opened for reading, so no
// read blocks and the memory held stays within the file's length.
FileBytes ReadFileBytes(const std::string& path);

// Creates or empties the file and writes the bytes; the system's reason on
// failure, the empty text on success.
std::string WriteFileBytes(const std::string& path, std::string_view bytes);

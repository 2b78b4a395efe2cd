// How both loaders open what a script imports: only a file on a disk.
//
// A device (a port, the console, NUL under any extension), a pipe or a
// mailslot can keep a read waiting for good or answer without end, and
// opening one already acts on it (a pipe's server sees a client come). Such
// a path is refused by its name, as given and made full (which can leave a
// device's name last: "nul\."), before anything opens it; what opens under
// another name and still is no disk file is closed unread. Windows only.
#pragma once

#include <windows.h>

#include <cstdlib>

#include "device_paths.h"

// The file at path, opened for reading with the given sharing and flags, or
// INVALID_HANDLE_VALUE when the path names no disk file or cannot be opened.
inline HANDLE OpenDiskFileForReading(const wchar_t* path, DWORD share, DWORD flags) {
  if (*path == L'\0' || NamesDevice(path)) return INVALID_HANDLE_VALUE;
  const DWORD units = GetFullPathNameW(path, 0, nullptr, nullptr);
  if (units == 0) return INVALID_HANDLE_VALUE;
  auto* const full = static_cast<wchar_t*>(std::malloc(sizeof(wchar_t) * units));
  if (full == nullptr) return INVALID_HANDLE_VALUE;
  const DWORD length = GetFullPathNameW(path, units, full, nullptr);
  HANDLE file = INVALID_HANDLE_VALUE;
  if (length != 0 && length < units && !NamesDevice(full))
    file = CreateFileW(full, GENERIC_READ, share, nullptr, OPEN_EXISTING, flags, nullptr);
  std::free(full);
  if (file != INVALID_HANDLE_VALUE && GetFileType(file) != FILE_TYPE_DISK) {
    CloseHandle(file);
    return INVALID_HANDLE_VALUE;
  }
  return file;
}

// What the checker's Windows layers share: UTF-8 paths made UTF-16 for the
// wide file functions, the last error in the form Quorlet logs it, and an
// open handle closed when it goes out of scope.
#pragma once

#include <windows.h>

#include <memory>
#include <string>

#include "os_error_message.h"

inline std::wstring Wide(const std::string& text) {
  const int units =
      MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  std::wstring wide(units, L'\0');
  MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), wide.data(), units);
  return wide;
}

inline std::string LastErrorText() { return OsErrorDescription(GetLastError()); }

using FileHandle = std::unique_ptr<void, decltype(&CloseHandle)>;

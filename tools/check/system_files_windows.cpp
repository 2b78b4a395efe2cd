#include <windows.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <new>
#include <stdexcept>

#include "device_paths.h"
#include "system_files.h"
#include "windows_text.h"

namespace {

constexpr DWORD kReadChunk = 1u << 24;

// Opens with the sharing the loaders grant: others may read, write and delete.
FileHandle Open(const std::string& path, DWORD access, DWORD disposition) {
  HANDLE file = CreateFileW(Wide(path).c_str(), access,
                            FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                            disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
  return FileHandle(file == INVALID_HANDLE_VALUE ? nullptr : file, &CloseHandle);
}

FileBytes Failed() {
  FileBytes result;
  result.reason = LastErrorText();
  return result;
}

// Whether the path names a device as given or once made full, which can
// leave a device's name last ("nul\.").
bool NamesDeviceInFull(const std::string& path) {
  if (NamesDevice(path.c_str())) return true;
  const std::wstring wide = Wide(path);
  const DWORD units = GetFullPathNameW(wide.c_str(), 0, nullptr, nullptr);
  if (units == 0) return false;
  std::wstring full(units, L'\0');
  const DWORD length = GetFullPathNameW(wide.c_str(), units, full.data(), nullptr);
  return length != 0 && length < units && NamesDevice(full.c_str());
}

// What a handle of this type is when it is no disk file.
const char* NonDiskKind(DWORD type) {
  if (type == FILE_TYPE_PIPE) return "a pipe";
  if (type == FILE_TYPE_CHAR) return "a character device";
  return "no disk file";
}

}  // namespace

FileBytes ReadFileBytes(const std::string& path) {
  FileBytes result;
  if (NamesDeviceInFull(path)) {
    result.notAFile = kDeviceNameText;
    return result;
  }
  const FileHandle file = Open(path, GENERIC_READ, OPEN_EXISTING);
  if (!file) return Failed();
  // A pipe's or a device's read can block for good.
  if (const DWORD type = GetFileType(file.get()); type != FILE_TYPE_DISK) {
    result.notAFile = NonDiskKind(type);
    return result;
  }
  LARGE_INTEGER size{};
  if (!GetFileSizeEx(file.get(), &size)) return Failed();
  // Longer than the 32-bit checker's memory can hold, as for Quorlet.
  if (static_cast<unsigned long long>(size.QuadPart) >= SIZE_MAX) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return Failed();
  }
  try {
    result.bytes.resize(static_cast<std::size_t>(size.QuadPart));
    std::size_t filled = 0;
    while (filled < result.bytes.size()) {
      const DWORD want =
          static_cast<DWORD>(std::min<std::size_t>(result.bytes.size() - filled, kReadChunk));
      DWORD got = 0;
      if (!ReadFile(file.get(), result.bytes.data() + filled, want, &got, nullptr)) return Failed();
      if (got == 0) break;
      filled += got;
    }
    result.bytes.resize(filled);
    // The file may have grown since its length was taken.
    char probe[4096];
    for (;;) {
      DWORD got = 0;
      if (!ReadFile(file.get(), probe, sizeof probe, &got, nullptr)) return Failed();
      if (got == 0) break;
      result.bytes.append(probe, got);
    }
  } catch (const std::bad_alloc&) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return Failed();
  } catch (const std::length_error&) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return Failed();
  }
  result.read = true;
  return result;
}

std::string WriteFileBytes(const std::string& path, std::string_view bytes) {
  const FileHandle file = Open(path, GENERIC_WRITE, CREATE_ALWAYS);
  if (!file) return LastErrorText();
  while (!bytes.empty()) {
    const DWORD want = static_cast<DWORD>(std::min<std::size_t>(bytes.size(), kReadChunk));
    DWORD written = 0;
    if (!WriteFile(file.get(), bytes.data(), want, &written, nullptr)) return LastErrorText();
    if (written == 0) return kShortWriteText;
    bytes.remove_prefix(written);
  }
  return {};
}

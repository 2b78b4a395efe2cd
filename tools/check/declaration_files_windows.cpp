/*
 * Gives the same three file operations as the POSIX side, with wide-character Win32 calls. Paths
 * pass through Wide, and failures are reported through LastErrorText. ReadExisting rejects device
 * names before any call and reads the attributes. It then opens the reparse point itself and
 * checks the handle again. ReplaceFile writes a new file under a unique name and moves it over the
 * path. FileHandle closes each handle through CloseHandle.
 */
#include <windows.h>

#include <atomic>
#include <memory>

#include "declaration_files.h"
#include "device_paths.h"
#include "windows_text.h"

namespace {

ExistingFile Unreadable() {
  ExistingFile existing;
  existing.kind = ExistingKind::kUnreadable;
  existing.reason = LastErrorText();
  return existing;
}

// For results that carry neither bytes nor a reason.
ExistingFile OfKind(ExistingKind kind) {
  ExistingFile existing;
  existing.kind = kind;
  return existing;
}

}  // namespace

ExistingFile ReadExisting(const std::string& path, std::size_t limit) {
  const std::wstring wide = Wide(path);
  // A device name is refused before anything could open the device.
  if (NamesDevice(wide.c_str())) return OfKind(ExistingKind::kNotRegular);
  const DWORD attributes = GetFileAttributesW(wide.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) {
    const DWORD error = GetLastError();
    // Both not-found errors mean nothing is there, giving the default ExistingFile.
    if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) return {};
    return Unreadable();
  }
  // Every reparse point counts as a link here, not only symbolic links.
  if (attributes & FILE_ATTRIBUTE_REPARSE_POINT) return OfKind(ExistingKind::kSymbolicLink);
  if (attributes & FILE_ATTRIBUTE_DIRECTORY) return OfKind(ExistingKind::kNotRegular);
  // The link itself is opened, should one take the name meanwhile, and the
  // opened handle is looked at again.
  const FileHandle file(
      [&] {
        // Sharing all three modes keeps other readers, writers and deleters unblocked, and
        // FILE_FLAG_OPEN_REPARSE_POINT opens a link itself rather than its target.
        HANDLE handle = CreateFileW(wide.c_str(), GENERIC_READ,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                    OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
        // A failed open becomes nullptr, so the empty-handle test below catches it.
        return handle == INVALID_HANDLE_VALUE ? nullptr : handle;
      }(),
      &CloseHandle);
  if (!file) return Unreadable();
  BY_HANDLE_FILE_INFORMATION info{};
  // Pipes, consoles and character devices are not disk files; a failed information query is
  // treated the same way.
  if (GetFileType(file.get()) != FILE_TYPE_DISK || !GetFileInformationByHandle(file.get(), &info))
    return OfKind(ExistingKind::kNotRegular);
  if (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) return OfKind(ExistingKind::kSymbolicLink);
  if (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) return OfKind(ExistingKind::kNotRegular);
  ExistingFile existing;
  existing.kind = ExistingKind::kRegular;
  existing.bytes.resize(limit);
  std::size_t filled = 0;
  while (filled < limit) {
    // Each read asks for at most 1 << 24 bytes, so the count fits a DWORD: a 40 MiB limit reads 16
    // MiB, 16 MiB, then 8 MiB.
    const DWORD want = static_cast<DWORD>(std::min<std::size_t>(limit - filled, 1u << 24));
    DWORD got = 0;
    if (!ReadFile(file.get(), existing.bytes.data() + filled, want, &got, nullptr))
      return Unreadable();
    // A successful read of zero bytes is the end of the file.
    if (got == 0) break;
    filled += got;
  }
  existing.bytes.resize(filled);
  return existing;
}

std::string ReplaceFile(const std::string& path, std::string_view bytes) {
  static std::atomic<unsigned> made{0};
  const std::wstring temporary = Wide(path + ".tmp-" + std::to_string(GetCurrentProcessId()) +
                                      "-" + std::to_string(++made));
  std::string failure;
  {
    const FileHandle file(
        [&] {
          // With share mode 0, nothing else opens the file while it is written; CREATE_NEW fails
          // if the name exists.
          HANDLE handle = CreateFileW(temporary.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                      FILE_ATTRIBUTE_NORMAL, nullptr);
          return handle == INVALID_HANDLE_VALUE ? nullptr : handle;
        }(),
        &CloseHandle);
    // Nothing was created, so nothing is deleted.
    if (!file) return LastErrorText();
    while (!bytes.empty()) {
      // Same 16 MiB cap per call as in reading.
      const DWORD want = static_cast<DWORD>(std::min<std::size_t>(bytes.size(), 1u << 24));
      DWORD written = 0;
      if (!WriteFile(file.get(), bytes.data(), want, &written, nullptr)) {
        failure = LastErrorText();
        break;
      }
      bytes.remove_prefix(written);
    }
  }
  // The handle closed with its block, so the move sees a finished file; MOVEFILE_REPLACE_EXISTING
  // lets it take the place of the old one.
  if (failure.empty() &&
      MoveFileExW(temporary.c_str(), Wide(path).c_str(), MOVEFILE_REPLACE_EXISTING))
    return {};
  if (failure.empty()) failure = LastErrorText();
  // The temporary file is removed after either failure.
  DeleteFileW(temporary.c_str());
  return failure;
}

std::string RemoveFile(const std::string& path) {
  return DeleteFileW(Wide(path).c_str()) ? std::string() : LastErrorText();
}

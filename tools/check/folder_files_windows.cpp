/*
 * Lists everything below a folder with the wide FindFirstFileW search. Names are converted from
 * UTF-16 to UTF-8 as they are read. Folders are recursed into, except folders that are reparse
 * points. Those are neither listed nor walked. A search that cannot start sets failure with the
 * folder's name.
 */
#include <windows.h>

#include "folder_files.h"
#include "windows_text.h"

namespace {

// The first call counts bytes including the terminator; the string takes one fewer, and the second
// call writes the terminator into the string's own end. For example, L"a.fxt" gives 6, so the
// string holds 5 bytes.
std::string Utf8(const wchar_t* text) {
  const int bytes = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
  std::string utf8(bytes > 0 ? bytes - 1 : 0, '\0');
  WideCharToMultiByte(CP_UTF8, 0, text, -1, utf8.data(), bytes, nullptr, nullptr);
  return utf8;
}

void Walk(const std::string& folder, FolderListing& listing) {
  // Either separator ends a given folder; otherwise a backslash is added.
  const std::string prefix =
      folder.ends_with('/') || folder.ends_with('\\') ? folder : folder + "\\";
  WIN32_FIND_DATAW entry;
  // The "*" pattern matches every entry, "." and ".." included.
  HANDLE search = FindFirstFileW(Wide(prefix + "*").c_str(), &entry);
  if (search == INVALID_HANDLE_VALUE) {
    listing.failure = folder + ": " + OsErrorDescription(GetLastError());
    return;
  }
  do {
    const std::string name = Utf8(entry.cFileName);
    if (name == "." || name == "..") continue;
    const std::string path = prefix + name;
    // Any non-folder, a non-folder reparse point included, is a file; a folder reparse point such
    // as a junction falls through both branches.
    if (!(entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) {
      listing.files.push_back(path);
    } else if (!(entry.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT)) {
      listing.folders.push_back(path);
      Walk(path, listing);
    }
  } while (FindNextFileW(search, &entry));
  // The loop ends at the first FindNextFileW failure, whether no entries are left or an error
  // occurred.
  FindClose(search);
}

}  // namespace

bool IsFolder(const std::string& path) {
  const DWORD attributes = GetFileAttributesW(Wide(path).c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

FolderListing FilesBelow(const std::string& folder) {
  FolderListing listing;
  Walk(folder, listing);
  return listing;
}

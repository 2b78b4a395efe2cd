/*
 * Lists everything below a folder on POSIX. Walk recurses through each subfolder it finds, and
 * uses lstat so that a link to a folder is listed as a file and not entered. A folder that cannot
 * be opened sets failure, and the walk goes on elsewhere.
 */
#include <dirent.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <memory>

#include "folder_files.h"

bool IsFolder(const std::string& path) {
  struct stat info {};
  // stat follows links, so a named argument that links to a folder counts as one.
  return stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

namespace {

void Walk(const std::string& folder, FolderListing& listing) {
  struct Closer {
    void operator()(DIR* entries) const { closedir(entries); }
  };
  const std::unique_ptr<DIR, Closer> entries(opendir(folder.c_str()));
  if (!entries) {
    listing.failure = folder + ": " + std::strerror(errno);
    return;
  }
  // Avoids a doubled slash: "docs/" and "docs" both give "docs/a.fxt".
  const std::string prefix = folder.ends_with('/') ? folder : folder + "/";
  while (const dirent* entry = readdir(entries.get())) {
    const std::string name = entry->d_name;
    if (name == "." || name == "..") continue;
    const std::string path = prefix + name;
    struct stat info {};
    // An entry whose lstat fails is listed among the files.
    if (lstat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) {
      listing.folders.push_back(path);
      Walk(path, listing);
    } else {
      listing.files.push_back(path);
    }
  }
}

}  // namespace

FolderListing FilesBelow(const std::string& folder) {
  FolderListing listing;
  Walk(folder, listing);
  return listing;
}

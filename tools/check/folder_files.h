// Folders as orvo-check walks them. Paths are UTF-8.
#pragma once

#include <string>
#include <vector>

bool IsFolder(const std::string& path);

struct FolderListing {
  std::vector<std::string> files;    // every entry below that is not a folder, in no set order
  std::vector<std::string> folders;  // every folder below, walked into
  std::string failure;             // the system's reason, and the folder, when a walk failed
};

// Everything below the folder, its subfolders' contents included; a link to
// a folder is not walked into.
FolderListing FilesBelow(const std::string& folder);

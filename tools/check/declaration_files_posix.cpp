/*
 * Reads what stands at a declaration's path, replaces a file at once, and removes one, through
 * POSIX calls. ReadExisting looks with lstat first, so a link or a non-regular entry is named
 * without being opened. It then opens without following and checks the descriptor again.
 * ReplaceFile writes a sibling temporary file and renames it over the path. Failures carry
 * strerror(errno) text.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>

#include "declaration_files.h"

namespace {

// Closes the descriptor on every return path; a negative one from a failed open is left alone.
struct Descriptor {
  int fd;
  ~Descriptor() {
    if (fd >= 0) close(fd);
  }
};

ExistingFile Unreadable() {
  ExistingFile existing;
  existing.kind = ExistingKind::kUnreadable;
  // errno is read here, so this must run straight after the failing call; the result is built
  // before any Descriptor in the caller closes.
  existing.reason = std::strerror(errno);
  return existing;
}

}  // namespace

ExistingFile ReadExisting(const std::string& path, std::size_t limit) {
  ExistingFile existing;
  struct stat info {};
  if (lstat(path.c_str(), &info) != 0) {
    // Nothing at the path is no failure: the untouched default ExistingFile is returned.
    if (errno == ENOENT) return existing;
    return Unreadable();
  }
  if (S_ISLNK(info.st_mode)) {
    existing.kind = ExistingKind::kSymbolicLink;
    return existing;
  }
  // Folders, FIFOs, sockets and devices all land here, unopened.
  if (!S_ISREG(info.st_mode)) {
    existing.kind = ExistingKind::kNotRegular;
    return existing;
  }
  // Something else may take the name between the look and the open: no
  // link is followed and no pipe waited for, and the opened file is looked
  // at again.
  const Descriptor file{open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC)};
  if (file.fd < 0) {
    // With O_NOFOLLOW, ELOOP means a link took the name after the lstat.
    if (errno == ELOOP) {
      existing.kind = ExistingKind::kSymbolicLink;
      return existing;
    }
    return Unreadable();
  }
  // The opened object is looked at, not the name, since the name may have changed hands.
  if (fstat(file.fd, &info) != 0) return Unreadable();
  if (!S_ISREG(info.st_mode)) {
    existing.kind = ExistingKind::kNotRegular;
    return existing;
  }
  existing.kind = ExistingKind::kRegular;
  // The buffer is sized to limit, then trimmed to what was read: with limit 4096 and a 100-byte
  // file, one read gives 100, the next 0, and bytes ends at 100.
  existing.bytes.resize(limit);
  std::size_t filled = 0;
  while (filled < limit) {
    const ssize_t got = read(file.fd, existing.bytes.data() + filled, limit - filled);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return Unreadable();
    if (got == 0) break;
    filled += static_cast<std::size_t>(got);
  }
  existing.bytes.resize(filled);
  return existing;
}

std::string ReplaceFile(const std::string& path, std::string_view bytes) {
  // The process id plus this per-process counter give each call its own name, such as
  // "a.fxt.d.ts.tmp-1234-1", and O_EXCL refuses a name that already exists.
  static std::atomic<unsigned> made{0};
  const std::string temporary =
      path + ".tmp-" + std::to_string(getpid()) + "-" + std::to_string(++made);
  std::string failure;
  {
    const Descriptor file{
        open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666)};
    // Nothing was created, so there is nothing to remove.
    if (file.fd < 0) return std::strerror(errno);
    while (!bytes.empty()) {
      const ssize_t written = write(file.fd, bytes.data(), bytes.size());
      if (written < 0 && errno == EINTR) continue;
      if (written < 0) {
        failure = std::strerror(errno);
        break;
      }
      bytes.remove_prefix(static_cast<std::size_t>(written));
    }
  }
  // The descriptor closed at the end of the block, so the rename moves a finished file.
  if (failure.empty() && rename(temporary.c_str(), path.c_str()) == 0) return {};
  // errno still holds the rename's failure here.
  if (failure.empty()) failure = std::strerror(errno);
  unlink(temporary.c_str());
  return failure;
}

std::string RemoveFile(const std::string& path) {
  // unlink removes a link itself, never what it points to.
  return unlink(path.c_str()) == 0 ? std::string() : std::strerror(errno);
}

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <new>
#include <optional>
#include <stdexcept>

#include "device_paths.h"
#include "system_files.h"

namespace {

// The file descriptor, closed when it goes out of scope.
struct Descriptor {
  int fd;
  ~Descriptor() {
    if (fd >= 0) close(fd);
  }
};

FileBytes Failed(int error) {
  FileBytes result;
  result.reason = std::strerror(error);
  return result;
}

// What a file of this mode is when it is no regular file; a folder is
// refused with the system's own reason instead, as reading it would give.
const char* NonRegularKind(mode_t mode) {
  if (S_ISFIFO(mode)) return "a FIFO";
  if (S_ISSOCK(mode)) return "a socket";
  if (S_ISCHR(mode)) return "a character device";
  if (S_ISBLK(mode)) return "a block device";
  return "no regular file";
}

// Why a file of this mode is not read; nullopt for a regular file.
std::optional<FileBytes> Refusal(mode_t mode) {
  if (S_ISREG(mode)) return std::nullopt;
  if (S_ISDIR(mode)) return Failed(EISDIR);
  FileBytes result;
  result.notAFile = NonRegularKind(mode);
  return result;
}

}  // namespace

FileBytes ReadFileBytes(const std::string& path) {
  if (NamesDevice(path.c_str())) {
    FileBytes result;
    result.notAFile = kDeviceNameText;
    return result;
  }
  // What the path names is looked at before it is opened: opening a FIFO or
  // a device for reading can block or act on the device.
  struct stat info {};
  if (stat(path.c_str(), &info) != 0) return Failed(errno);
  if (std::optional<FileBytes> refused = Refusal(info.st_mode)) return *refused;
  // Non-blocking, and looked at again once open, in case the path was
  // replaced in between.
  const Descriptor file{open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC)};
  if (file.fd < 0 || fstat(file.fd, &info) != 0) return Failed(errno);
  if (std::optional<FileBytes> refused = Refusal(info.st_mode)) return *refused;
  FileBytes result;
  try {
    result.bytes.resize(static_cast<std::size_t>(info.st_size));
    std::size_t filled = 0;
    while (filled < result.bytes.size()) {
      const ssize_t got = read(file.fd, result.bytes.data() + filled, result.bytes.size() - filled);
      if (got < 0 && errno == EINTR) continue;
      if (got < 0) return Failed(errno);
      if (got == 0) break;
      filled += static_cast<std::size_t>(got);
    }
    result.bytes.resize(filled);
    // The file may have grown since its length was taken.
    char probe[4096];
    for (;;) {
      const ssize_t got = read(file.fd, probe, sizeof probe);
      if (got < 0 && errno == EINTR) continue;
      if (got < 0) return Failed(errno);
      if (got == 0) break;
      result.bytes.append(probe, static_cast<std::size_t>(got));
    }
  } catch (const std::bad_alloc&) {
    return Failed(ENOMEM);
  } catch (const std::length_error&) {
    return Failed(ENOMEM);
  }
  result.read = true;
  return result;
}

std::string WriteFileBytes(const std::string& path, std::string_view bytes) {
  const Descriptor file{open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666)};
  if (file.fd < 0) return std::strerror(errno);
  while (!bytes.empty()) {
    const ssize_t written = write(file.fd, bytes.data(), bytes.size());
    if (written < 0 && errno == EINTR) continue;
    if (written < 0) return std::strerror(errno);
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
  return {};
}

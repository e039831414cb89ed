// The collections folder on Linux, $XDG_DATA_HOME/velkin-fonts, and the POSIX file operations
// behind the store's atomic replacement: write and fsync the new file, rename it over the old
// one, fsync the folder so that the rename itself survives a power cut.
#include <fcntl.h>
#include <glib.h>
#include <stdio.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <memory>

#include "platform/platform.h"

namespace velkin::platform {

namespace {

std::error_code last_error() { return std::error_code(errno, std::generic_category()); }

class FileDescriptor {
 public:
  explicit FileDescriptor(int fd) : fd_(fd) {}
  ~FileDescriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;
  int get() const { return fd_; }
  // Closes now, for the error a delayed write may report only at close.
  std::error_code close() {
    const int fd = fd_;
    fd_ = -1;
    return ::close(fd) == 0 ? std::error_code() : last_error();
  }

 private:
  int fd_;
};

std::error_code sync_folder(const std::filesystem::path& folder) {
  FileDescriptor dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (dir.get() < 0) return last_error();
  if (::fsync(dir.get()) != 0) return last_error();
  return {};
}

class FlockLock final : public collections::StoreFiles::Lock {
 public:
  explicit FlockLock(int fd) : fd_(fd) {}  // closing the file lets the lock go

 private:
  FileDescriptor fd_;
};

class PosixStoreFiles final : public collections::StoreFiles {
 public:
  std::error_code write_flushed(const std::filesystem::path& file,
                                std::string_view bytes) override {
    FileDescriptor fd(::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600));
    if (fd.get() < 0) return last_error();
    for (std::size_t done = 0; done < bytes.size();) {
      const ssize_t n = ::write(fd.get(), bytes.data() + done, bytes.size() - done);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) return last_error();
      done += static_cast<std::size_t>(n);
    }
    if (::fsync(fd.get()) != 0) return last_error();
    return fd.close();
  }

  std::error_code replace(const std::filesystem::path& from,
                          const std::filesystem::path& to) override {
    if (::rename(from.c_str(), to.c_str()) != 0) return last_error();
    return sync_folder(to.parent_path());
  }

  std::error_code move_without_replacing(const std::filesystem::path& from,
                                         const std::filesystem::path& to) override {
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) {
      return sync_folder(to.parent_path());
    }
    if (errno != EINVAL && errno != ENOSYS) return last_error();
    // File systems without RENAME_NOREPLACE: a hard link fails on an existing name just as well.
    if (::link(from.c_str(), to.c_str()) != 0) return last_error();
    if (::unlink(from.c_str()) != 0) return last_error();
    return sync_folder(to.parent_path());
  }

  std::unique_ptr<Lock> lock(const std::filesystem::path& file, std::error_code& error) override {
    const int fd = ::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) {
      error = last_error();
      return nullptr;
    }
    auto held = std::make_unique<FlockLock>(fd);
    while (::flock(fd, LOCK_EX) != 0) {
      if (errno != EINTR) {
        error = last_error();
        return nullptr;
      }
    }
    error.clear();
    return held;
  }
};

}  // namespace

std::filesystem::path collections_folder() {
  // The XDG data folder: $XDG_DATA_HOME, by default ~/.local/share.
  return std::filesystem::path(g_get_user_data_dir()) / "velkin-fonts";
}

std::shared_ptr<collections::StoreFiles> make_store_files() {
  return std::make_shared<PosixStoreFiles>();
}

}  // namespace velkin::platform

// The collections folder on Windows, %APPDATA%\de.korvanta.VelkinFonts (roaming, so that the
// collections follow the user), and the Win32 file operations behind the store's atomic
// replacement: write and flush the new file, then MoveFileExW with replace and write-through.
#include <windows.h>

#include <algorithm>
#include <memory>

#include "platform/platform.h"
#include "platform/win/known_folders.h"

namespace velkin::platform {

namespace {

// Reads the thread's last Win32 error, so it must run straight after the failing call, before
// another API call can overwrite it.
std::error_code last_error() {
  return std::error_code(static_cast<int>(GetLastError()), std::system_category());
}

// Treats only INVALID_HANDLE_VALUE as empty, which is what CreateFileW returns on failure.
class Handle {
 public:
  explicit Handle(HANDLE handle) : handle_(handle) {}
  ~Handle() {
    if (valid()) CloseHandle(handle_);
  }
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  bool valid() const { return handle_ != INVALID_HANDLE_VALUE; }
  HANDLE get() const { return handle_; }

 private:
  HANDLE handle_;
};

class FileLock final : public collections::StoreFiles::Lock {
 public:
  explicit FileLock(HANDLE file) : file_(file) {}
  // The body unlocks the whole range before the member Handle closes the file, so the unlock runs
  // on a still-open handle.
  ~FileLock() override {
    OVERLAPPED whole{};
    UnlockFileEx(file_.get(), 0, MAXDWORD, MAXDWORD, &whole);
  }

 private:
  Handle file_;
};

class Win32StoreFiles final : public collections::StoreFiles {
 public:
  std::error_code write_flushed(const std::filesystem::path& file,
                                std::string_view bytes) override {
    // No sharing and CREATE_ALWAYS: an existing file is truncated, and no other handle can open it
    // during the write.
    Handle out(CreateFileW(file.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                           FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!out.valid()) return last_error();
    for (std::size_t done = 0; done < bytes.size();) {
      // WriteFile takes a DWORD count, so the bytes go in chunks of at most 1 GiB (1u << 30); a 3
      // GiB string takes three calls, and a short write just advances done by written.
      const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(bytes.size() - done, 1u << 30));
      DWORD written = 0;
      if (!WriteFile(out.get(), bytes.data() + done, chunk, &written, nullptr)) {
        return last_error();
      }
      done += written;
    }
    // Flushing before replace moves this file over the old one puts its bytes on disk first.
    if (!FlushFileBuffers(out.get())) return last_error();
    return {};
  }

  std::error_code replace(const std::filesystem::path& from,
                          const std::filesystem::path& to) override {
    if (!MoveFileExW(from.c_str(), to.c_str(),
                     MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
      return last_error();
    }
    return {};
  }

  std::error_code move_without_replacing(const std::filesystem::path& from,
                                         const std::filesystem::path& to) override {
    if (MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_WRITE_THROUGH)) return {};
    const DWORD error = GetLastError();
    // Both codes for an existing target become std::errc::file_exists, so callers can test for it
    // portably; other failures keep their Win32 code.
    if (error == ERROR_ALREADY_EXISTS || error == ERROR_FILE_EXISTS) {
      return std::make_error_code(std::errc::file_exists);
    }
    return std::error_code(static_cast<int>(error), std::system_category());
  }

  std::unique_ptr<Lock> lock(const std::filesystem::path& file, std::error_code& error) override {
    // OPEN_ALWAYS creates the lock file if it is missing; the broad sharing lets other handles
    // open it, and the byte-range lock below decides who holds it.
    HANDLE handle = CreateFileW(file.c_str(), GENERIC_READ | GENERIC_WRITE,
                                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
      error = last_error();
      return nullptr;
    }
    OVERLAPPED whole{};
    // MAXDWORD low and high cover the whole range; without LOCKFILE_FAIL_IMMEDIATELY this waits
    // until the other holder unlocks.
    if (!LockFileEx(handle, LOCKFILE_EXCLUSIVE_LOCK, 0, MAXDWORD, MAXDWORD, &whole)) {
      error = last_error();
      // No Handle owns the file yet, so it is closed by hand; on success FileLock takes it over.
      CloseHandle(handle);
      return nullptr;
    }
    error.clear();
    return std::make_unique<FileLock>(handle);
  }
};

}  // namespace

std::filesystem::path collections_folder() {
  const std::wstring roaming = win::roaming_app_data_folder();
  // An empty result means the roaming folder could not be found.
  if (roaming.empty()) return {};
  return std::filesystem::path(roaming) / L"de.korvanta.VelkinFonts";
}

std::shared_ptr<collections::StoreFiles> make_store_files() {
  return std::make_shared<Win32StoreFiles>();
}

}  // namespace velkin::platform

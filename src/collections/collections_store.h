// The user's collections, one JSON document in one file (collections.json) of a folder of
// their own. Every write replaces the whole file atomically and carries the next revision; a
// write that names an older revision than the file's is refused, so that two windows or two
// instances of the program never silently drop each other's changes. A file that does not
// read as a document is moved aside under a new name, never overwritten.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <system_error>

namespace velkin::collections {

inline constexpr std::string_view kDocumentFile = "collections.json";
// Beside the document: the next document while it is written, and the file whose lock keeps
// other instances out while one reads, checks and replaces the document.
inline constexpr std::string_view kTemporaryFile = "collections.json.tmp";
inline constexpr std::string_view kLockFile = "collections.lock";

// The refusal texts the page maps to its own.
inline constexpr std::string_view kStaleRevision = "stale revision";
inline constexpr std::string_view kTooLarge = "document too large";

// The platform's file operations (src/platform/<name>/collections_files.cpp).
class StoreFiles {
 public:
  // Held while it lives.
  class Lock {
   public:
    virtual ~Lock() = default;
  };

  virtual ~StoreFiles() = default;
  // Writes `bytes` as the whole content of `file` (made or truncated) and flushes it to disk.
  virtual std::error_code write_flushed(const std::filesystem::path& file,
                                        std::string_view bytes) = 0;
  // Renames `from` over `to` in one step and makes the rename itself durable.
  virtual std::error_code replace(const std::filesystem::path& from,
                                  const std::filesystem::path& to) = 0;
  // Renames `from` to `to` unless `to` exists (std::errc::file_exists then), in one step.
  virtual std::error_code move_without_replacing(const std::filesystem::path& from,
                                                 const std::filesystem::path& to) = 0;
  // Waits for the lock on `file` (made when missing), shared with every process of the user.
  virtual std::unique_ptr<Lock> lock(const std::filesystem::path& file, std::error_code& error) = 0;
};

// `collections.broken-YYYYMMDD-HHMMSS.json` for a moment (UTC), with "-<n>" before the
// extension from the second try on.
std::string broken_file_name(std::chrono::system_clock::time_point when, int attempt);

class CollectionsStore {
 public:
  using Clock = std::function<std::chrono::system_clock::time_point()>;

  // An empty folder (the system names none) reads as no document and refuses every write.
  CollectionsStore(std::filesystem::path folder, std::shared_ptr<StoreFiles> files,
                   Clock now = std::chrono::system_clock::now);

  struct ReadResult {
    std::string error;           // set when the file could not be read
    std::uint64_t revision = 0;  // 0 when there is no document
    nlohmann::json document;     // null when there is none
    std::string moved_aside;     // the new name of a broken file, else empty
  };
  // Blocking, safe from any thread; calls are serialised.
  ReadResult read();

  struct WriteResult {
    std::string error;  // the refusal text for the page, else empty
    std::uint64_t revision = 0;
  };
  // Stores `document` (as check_document() returns it) if `revision` is not older than the
  // file's, with revision max(revision, file's) + 1. Blocking, safe from any thread; calls are
  // serialised.
  WriteResult write(std::uint64_t revision, const nlohmann::json& document);

  const std::filesystem::path& folder() const { return folder_; }

 private:
  struct Stored;
  // The file as it is now; its document only when asked for (else just the revision).
  Stored load(bool with_document);
  void remember(std::string text, std::uint64_t revision);
  // Moves the document file to a free broken-file name; that name, or empty and `error`.
  std::string move_aside(std::error_code& error);

  std::filesystem::path folder_;
  std::shared_ptr<StoreFiles> files_;
  Clock now_;
  std::mutex mutex_;  // serialises reads and writes; guards the two below
  std::string last_text_;
  std::uint64_t last_revision_ = 0;
};

}  // namespace velkin::collections

#include "collections/collections_store.h"

#include <algorithm>
#include <cstdio>
#include <fstream>

#include "collections/collections_document.h"

namespace velkin::collections {

namespace fs = std::filesystem;

namespace {

fs::path file_in(const fs::path& folder, std::string_view name) {
  return folder / fs::path(std::u8string(name.begin(), name.end()));
}

std::string cannot_write(const std::error_code& error) {
  return "cannot write: " + error.message();
}

// Tries enough names to get past any number of breakages within one second.
constexpr int kMoveAttempts = 1000;

}  // namespace

// The file as it is now.
struct CollectionsStore::Stored {
  enum class State { kAbsent, kUnreadable, kBroken, kDocument } state = State::kAbsent;
  std::error_code error;
  std::uint64_t revision = 0;
  Checked checked;  // when read with the document
};

std::string broken_file_name(std::chrono::system_clock::time_point when, int attempt) {
  using namespace std::chrono;
  const auto day = floor<days>(when);
  const year_month_day date{day};
  const hh_mm_ss time{floor<seconds>(when - day)};
  char stamp[32];
  std::snprintf(stamp, sizeof stamp, "%04d%02u%02u-%02d%02d%02d", static_cast<int>(date.year()),
                static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()),
                static_cast<int>(time.hours().count()), static_cast<int>(time.minutes().count()),
                static_cast<int>(time.seconds().count()));
  // Appended piece by piece: GCC 12 warns wrongly about operator+ on a literal (-Wrestrict).
  std::string name = "collections.broken-";
  name += stamp;
  if (attempt > 1) {
    name += '-';
    name += std::to_string(attempt);
  }
  name += ".json";
  return name;
}

CollectionsStore::CollectionsStore(fs::path folder, std::shared_ptr<StoreFiles> files, Clock now)
    : folder_(std::move(folder)), files_(std::move(files)), now_(std::move(now)) {}

CollectionsStore::Stored CollectionsStore::load(bool with_document) {
  Stored stored;
  const fs::path path = file_in(folder_, kDocumentFile);
  std::error_code ec;
  const auto status = fs::status(path, ec);
  if (status.type() == fs::file_type::not_found) return stored;
  const auto size = ec ? 0 : fs::file_size(path, ec);
  if (ec) {
    stored.state = Stored::State::kUnreadable;
    stored.error = ec;
    return stored;
  }
  if (size > kDocumentLimit) {
    stored.state = Stored::State::kBroken;  // not read at all: it could be any size
    return stored;
  }
  std::ifstream in(path, std::ios::binary);
  std::string text(static_cast<std::size_t>(size) + 1, '\0');
  in.read(text.data(), static_cast<std::streamsize>(text.size()));
  if (in.bad() || (!in && !in.eof())) {
    stored.state = Stored::State::kUnreadable;
    stored.error = std::make_error_code(std::errc::io_error);
    return stored;
  }
  text.resize(static_cast<std::size_t>(in.gcount()));
  // The bytes this store wrote or read last: their revision is known without parsing them
  // again, which a write would otherwise do for every change.
  if (!with_document && !last_text_.empty() && text == last_text_) {
    stored.state = Stored::State::kDocument;
    stored.revision = last_revision_;
    return stored;
  }
  stored.checked = parse_document(text);
  if (!stored.checked.ok()) {
    stored.state = Stored::State::kBroken;
    return stored;
  }
  stored.state = Stored::State::kDocument;
  stored.revision = stored.checked.document["revision"].get<std::uint64_t>();
  remember(std::move(text), stored.revision);
  return stored;
}

void CollectionsStore::remember(std::string text, std::uint64_t revision) {
  last_text_ = std::move(text);
  last_revision_ = revision;
}

CollectionsStore::ReadResult CollectionsStore::read() {
  const std::lock_guard guard(mutex_);
  ReadResult result;
  std::error_code ec;
  if (folder_.empty() || !fs::is_directory(folder_, ec)) return result;  // nothing written yet
  // A folder the user may not write still reads; only moving a broken file aside needs the
  // lock, and that fails there anyway.
  const auto lock = files_->lock(file_in(folder_, kLockFile), ec);
  Stored stored = load(true);
  switch (stored.state) {
    case Stored::State::kAbsent:
      break;
    case Stored::State::kUnreadable:
      result.error = "cannot read: " + stored.error.message();
      break;
    case Stored::State::kDocument:
      result.revision = stored.revision;
      result.document = std::move(stored.checked.document);
      break;
    case Stored::State::kBroken: {
      std::error_code moved;
      result.moved_aside = move_aside(moved);
      if (moved) result.error = cannot_write(moved);
      break;
    }
  }
  return result;
}

std::string CollectionsStore::move_aside(std::error_code& error) {
  const auto when = now_();
  for (int attempt = 1; attempt <= kMoveAttempts; ++attempt) {
    std::string name = broken_file_name(when, attempt);
    error = files_->move_without_replacing(file_in(folder_, kDocumentFile), file_in(folder_, name));
    if (!error) return name;
    if (error != std::errc::file_exists) return {};
  }
  return {};
}

CollectionsStore::WriteResult CollectionsStore::write(std::uint64_t revision,
                                                      const nlohmann::json& document) {
  const std::lock_guard guard(mutex_);
  WriteResult result;
  std::error_code ec;
  if (folder_.empty())
    return {cannot_write(std::make_error_code(std::errc::no_such_file_or_directory))};
  fs::create_directories(folder_, ec);
  if (ec) return {cannot_write(ec)};
  const auto lock = files_->lock(file_in(folder_, kLockFile), ec);
  if (ec) return {cannot_write(ec)};

  const Stored stored = load(false);
  std::uint64_t current = 0;
  switch (stored.state) {
    case Stored::State::kAbsent:
      break;
    case Stored::State::kUnreadable:
      return {cannot_write(stored.error)};  // never written over what could not be read
    case Stored::State::kBroken:
      // Never written over: the page reads again, which moves the file aside and says so.
      return {std::string(kStaleRevision)};
    case Stored::State::kDocument:
      current = stored.revision;
      break;
  }
  if (revision < current) return {std::string(kStaleRevision)};
  const std::uint64_t next = std::max(revision, current) + 1;
  if (next > kRevisionLimit) return {"invalid document: the revision is out of range"};
  std::string bytes = serialize(document, next);
  if (bytes.size() > kDocumentLimit) return {std::string(kTooLarge)};

  const fs::path temporary = file_in(folder_, kTemporaryFile);
  ec = files_->write_flushed(temporary, bytes);
  if (!ec) ec = files_->replace(temporary, file_in(folder_, kDocumentFile));
  if (ec) {
    std::error_code ignored;
    fs::remove(temporary, ignored);
    return {cannot_write(ec)};
  }
  remember(std::move(bytes), next);
  result.revision = next;
  return result;
}

}  // namespace velkin::collections

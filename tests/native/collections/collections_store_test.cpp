// The collections store over this platform's own file operations, in a private folder: write,
// read, the revision rule, the size bound, a broken file moved aside (never over another), a
// folder that cannot be made, and writes that fail half-way.
#include "collections/collections_store.h"

#include <gtest/gtest.h>

#include <set>
#include <thread>
#include <vector>

#include "collections/collections_document.h"
#include "collections_fixture.h"
#include "platform/platform.h"

namespace velkin::collections {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using testing::document;
using testing::read_text;
using testing::TempFolder;
using testing::write_text;

// 2026-12-14 16:30:05 UTC.
std::chrono::system_clock::time_point fixed_now() {
  return std::chrono::system_clock::time_point(std::chrono::seconds(1797265805));
}

// The platform's operations, with faults put in by the test.
class FaultyFiles final : public StoreFiles {
 public:
  // Without a fault, this forwards to the platform's write. With a fault, it first writes the
  // first half of the bytes for real, so a partial file is on disk when the store sees the error.
  // The failure test can then check that the store clears that file away.
  std::error_code write_flushed(const fs::path& file, std::string_view bytes) override {
    if (!write_fault) return real->write_flushed(file, bytes);
    // The disk fills up half-way through the new document.
    real->write_flushed(file, bytes.substr(0, bytes.size() / 2));
    return *write_fault;
  }
  std::error_code replace(const fs::path& from, const fs::path& to) override {
    // A replace fault fails the step that would put the new file in place, after its bytes were
    // written in full.
    return replace_fault ? *replace_fault : real->replace(from, to);
  }
  // Moves and locks always pass through, so faults only affect writing and replacing.
  std::error_code move_without_replacing(const fs::path& from, const fs::path& to) override {
    return real->move_without_replacing(from, to);
  }
  std::unique_ptr<Lock> lock(const fs::path& file, std::error_code& error) override {
    return real->lock(file, error);
  }

  // Each instance gets its own platform operations. The two faults below are read on every call,
  // so a test can set or reset them between writes.
  std::shared_ptr<StoreFiles> real = platform::make_store_files();
  std::optional<std::error_code> write_fault;
  std::optional<std::error_code> replace_fault;
};

class CollectionsStoreTest : public ::testing::Test {
 protected:
  // The store is built in the initializer list from members declared before it, so temp_ and
  // files_ already exist when it starts. Its folder is a subfolder of the temporary folder, and
  // that subfolder does not exist until the first write.
  CollectionsStoreTest() : store_(folder(), files_, fixed_now) {}

  fs::path folder() const { return temp_.path() / "velkin-fonts"; }
  fs::path file() const { return folder() / "collections.json"; }
  // Lists the data folder's names without recursion. directory_iterator throws if the folder is
  // missing, so this is only called after a write.
  std::set<std::string> entries() const {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder())) {
      names.insert(entry.path().filename().string());
    }
    return names;
  }

  TempFolder temp_;
  std::shared_ptr<FaultyFiles> files_ = std::make_shared<FaultyFiles>();
  CollectionsStore store_;
};

TEST_F(CollectionsStoreTest, NoFileReadsAsRevisionZeroAndTheFirstWriteMakesTheFolder) {
  const auto empty = store_.read();
  EXPECT_EQ(empty.error, "");
  EXPECT_EQ(empty.revision, 0u);
  EXPECT_TRUE(empty.document.is_null());
  EXPECT_EQ(empty.moved_aside, "");
  EXPECT_FALSE(fs::exists(folder())) << "reading makes nothing";

  const json doc = document(0, {"Inter", "Arvo"}, {{{"name", "Serifen"}, {"families", {"Arvo"}}}});
  const auto written = store_.write(0, doc);
  ASSERT_EQ(written.error, "");
  EXPECT_EQ(written.revision, 1u);
  // The file holds exactly serialize() of the document at the new revision. The revision field
  // passed in (0 here) is replaced, not kept.
  EXPECT_EQ(read_text(file()), serialize(doc, 1));
  EXPECT_EQ(entries(), (std::set<std::string>{"collections.json", "collections.lock"}));

  const auto read = store_.read();
  EXPECT_EQ(read.error, "");
  EXPECT_EQ(read.revision, 1u);
  json expected = doc;
  // Reading returns the stored document with its revision field set to the stored revision, 1.
  expected["revision"] = 1;
  EXPECT_EQ(read.document, expected);
}

TEST_F(CollectionsStoreTest, RevisionRule) {
  const struct {
    const char* what;
    std::optional<std::uint64_t> stored;  // the file's revision; none: no file
    std::uint64_t named;
    std::uint64_t written;  // 0: refused as stale
  } cases[] = {
      {"first write", std::nullopt, 0, 1},
      {"first write naming a revision of a file since deleted", std::nullopt, 7, 8},
      {"the revision last read", 3, 3, 4},
      {"an older revision", 3, 2, 0},
      {"revision 0 against a written file", 1, 0, 0},
      {"a newer revision than the file's", 3, 9, 10},
  };
  // The table's rule, traced: with a file at revision 3, naming 3 writes 4 and naming 9 writes 10,
  // while naming 2 is stale. With no file, any named revision n writes n + 1, so 7 gives 8. Each
  // case starts from a removed folder.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(folder());
    if (c.stored) {
      fs::create_directories(folder());
      write_text(file(), serialize(document(0, {"Old"}), *c.stored));
    }
    const auto result = store_.write(c.named, document(c.named, {"New"}));
    if (c.written == 0) {
      EXPECT_EQ(result.error, "stale revision");
      // Every stale case in the table has a stored revision, which this comparison reads.
      EXPECT_EQ(read_text(file()), serialize(document(0, {"Old"}), *c.stored)) << "unchanged";
    } else {
      EXPECT_EQ(result.error, "");
      EXPECT_EQ(result.revision, c.written);
      EXPECT_EQ(store_.read().document, document(c.written, {"New"}));
    }
  }
}

TEST_F(CollectionsStoreTest, ADocumentOverOneMebibyteIsRefusedAndTheOldOneKept) {
  ASSERT_EQ(store_.write(0, document(0, {"Old"})).error, "");
  // 5,000 starred names of 200 bytes and a collection filled up to exactly the bound at
  // revision 2: `full` names of 200 bytes and two short ones that take up the rest.
  const json starred(std::vector<json>(5000, std::string(200, 's')));
  auto build = [&](std::size_t full, std::size_t a, std::size_t b) {
    json families(std::vector<json>(full, std::string(200, 'f')));
    families.push_back(std::string(a, 'a'));
    families.push_back(std::string(b, 'b'));
    return document(1, starred, {{{"name", "A"}, {"families", std::move(families)}}});
  };
  auto size = [](const json& doc) { return serialize(doc, 2).size(); };
  // First estimate of how many 200-byte names fit: the room left by a document with none, divided
  // by 203 as each name's added cost. The two loops then correct this up or down until full is the
  // largest count whose document still fits.
  std::size_t full = (kDocumentLimit - size(build(0, 1, 1))) / 203;
  while (size(build(full + 1, 1, 1)) <= kDocumentLimit) ++full;
  while (size(build(full, 1, 1)) > kDocumentLimit) --full;
  // Worked split: if 250 bytes remain, first is 199, so name a grows from 1 to 200 bytes and name
  // b from 1 to 52. Each short name stays within 200 bytes and doc reaches the bound exactly; over
  // adds one byte to b.
  const std::size_t rest = kDocumentLimit - size(build(full, 1, 1));
  const std::size_t first = std::min<std::size_t>(rest, 199);
  const json doc = build(full, 1 + first, 1 + rest - first);
  const json over = build(full, 1 + first, 2 + rest - first);
  ASSERT_EQ(size(doc), kDocumentLimit);
  ASSERT_EQ(size(over), kDocumentLimit + 1);
  // The oversized document is otherwise valid, so its refusal can only come from the size bound.
  ASSERT_TRUE(check_document(over).ok());

  const std::string old = read_text(file());
  EXPECT_EQ(store_.write(1, over).error, "document too large");
  EXPECT_EQ(read_text(file()), old);
  EXPECT_EQ(store_.write(1, doc).error, "");
  // A document of exactly the bound is accepted.
  EXPECT_EQ(read_text(file()).size(), kDocumentLimit);
}

TEST_F(CollectionsStoreTest, ABrokenFileIsMovedAsideNeverOverAnotherAndNeverWrittenOver) {
  // Each text is rejected for a different reason: cut-off JSON, a version other than 1, an array
  // behind leading bytes instead of an object, and more than kDocumentLimit bytes.
  const std::string broken[] = {
      "{\"version\":1,",
      R"({"version":2,"revision":0,"starred":[],"collections":[]})",
      "\xef\xbb\xbf[]",
      std::string(kDocumentLimit + 10, '\n'),
  };
  fs::create_directories(folder());
  // A file of an earlier breakage in the same second keeps its name and its content.
  write_text(folder() / "collections.broken-20261214-163005.json", "earlier");
  // n is raised before each use, so the moved-aside names end in -2, -3 and so on. The name
  // without a suffix is already taken by the earlier file written above.
  int n = 1;
  for (const auto& text : broken) {
    SCOPED_TRACE(text.substr(0, 40));
    ++n;
    write_text(file(), text);
    // A write finds the broken file first: refused as stale, so that the page reads again.
    EXPECT_EQ(store_.write(0, document(0, {"Arvo"})).error, "stale revision");
    EXPECT_EQ(read_text(file()), text);

    const auto read = store_.read();
    // The aside name comes from the fixed clock, so it is the same second for every case and only
    // the counter tells them apart.
    const std::string name = "collections.broken-20261214-163005-" + std::to_string(n) + ".json";
    EXPECT_EQ(read.error, "");
    EXPECT_EQ(read.moved_aside, name);
    EXPECT_EQ(read.revision, 0u);
    EXPECT_TRUE(read.document.is_null());
    // Once the broken file is moved, no document file remains, so the next case writes a new one.
    EXPECT_FALSE(fs::exists(file()));
    EXPECT_EQ(read_text(folder() / name), text);
  }
  EXPECT_EQ(read_text(folder() / "collections.broken-20261214-163005.json"), "earlier");
  // With the last broken file moved aside, a write at revision 0 succeeds and makes revision 1.
  EXPECT_EQ(store_.write(0, document(0, {"Arvo"})).revision, 1u);
}

TEST_F(CollectionsStoreTest, AFolderThatCannotBeMadeGivesTheSystemsReason) {
  // A file where the data folder's parent should be: no folder can be made there, for any user.
  write_text(temp_.path() / "taken", "a file");
  // A second store over the shared faulty files, pointed at a path below a regular file so that
  // creating its folder fails.
  CollectionsStore store(temp_.path() / "taken" / "velkin-fonts", files_, fixed_now);
  const auto written = store.write(0, document(0, {"Arvo"}));
  // rfind from position 0 only tests for the prefix; the next check requires the system's reason
  // to follow it.
  EXPECT_EQ(written.error.rfind("cannot write: ", 0), 0u) << written.error;
  EXPECT_GT(written.error.size(), std::string("cannot write: ").size());
  // Reading below a folder that cannot exist is no error: it reads as no document.
  const auto read = store.read();
  EXPECT_EQ(read.error, "");
  EXPECT_TRUE(read.document.is_null());
  EXPECT_EQ(read_text(temp_.path() / "taken"), "a file");
}

TEST_F(CollectionsStoreTest, AWriteThatFailsHalfWayLeavesTheOldDocument) {
  const struct {
    const char* what;
    std::optional<std::error_code> write_fault, replace_fault;
  } cases[] = {
      {"disk full while writing", std::make_error_code(std::errc::no_space_on_device), {}},
      {"no right to write", std::make_error_code(std::errc::permission_denied), {}},
      {"the rename fails", {}, std::make_error_code(std::errc::io_error)},
  };
  // Revision 1 is written before any fault is set, and each faulty case names revision 1.
  ASSERT_EQ(store_.write(0, document(0, {"Old"})).error, "");
  const std::string old = read_text(file());
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    files_->write_fault = c.write_fault;
    files_->replace_fault = c.replace_fault;
    const auto result = store_.write(1, document(1, {"New", "Newer", "Newest"}));
    // Each case sets exactly one fault, and the error text carries that fault's message.
    const std::error_code fault = c.write_fault ? *c.write_fault : *c.replace_fault;
    EXPECT_EQ(result.error, "cannot write: " + fault.message());
    EXPECT_EQ(read_text(file()), old);
    EXPECT_EQ(entries(), (std::set<std::string>{"collections.json", "collections.lock"}))
        << "the partial file is cleared away";
    // The failed write did not advance the revision.
    EXPECT_EQ(store_.read().revision, 1u);
  }
  files_->write_fault.reset();
  files_->replace_fault.reset();
  // With faults reset, the same revision 1 now succeeds, so the earlier failures did not block
  // later writes.
  EXPECT_EQ(store_.write(1, document(1, {"New"})).revision, 2u);
}

TEST_F(CollectionsStoreTest, WritesFromManyThreadsNeverDropAChangeSilently) {
  // Every thread writes the revision it read; exactly one per revision gets through.
  constexpr int kThreads = 4;
  std::vector<std::uint64_t> won(kThreads, 0);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int round = 0; round < 4; ++round) {
        // A thread reads the current revision and names it. If another thread wrote in between,
        // the store refuses the write as stale instead of overwriting that change.
        const auto seen = store_.read().revision;
        const auto result = store_.write(seen, document(seen, {"Thread " + std::to_string(t)}));
        if (result.error.empty())
          ++won[t];
        else
          EXPECT_EQ(result.error, "stale revision");
      }
    });
  }
  for (auto& thread : threads) thread.join();
  std::uint64_t total = 0;
  for (auto w : won) total += w;
  // Each accepted write raises the revision by one from 0, so the final revision must equal the
  // count of accepted writes. A lost or doubled update would break this equality.
  EXPECT_EQ(store_.read().revision, total);
  EXPECT_GE(total, 4u);
}

}  // namespace
}  // namespace velkin::collections

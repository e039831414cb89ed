// A writer process killed at random moments during a run of many writes: after every kill the
// document file parses and is exactly one of the documents written, never a mix or a part.
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <random>
#include <string>
#include <thread>

#include "collections/collections_document.h"
#include "collections_fixture.h"
#include "killed_writer_documents.h"

extern char** environ;

namespace velkin::collections {
namespace {

using testing::read_text;
using testing::TempFolder;

// The helper, started with its output on a pipe.
class Writer {
 public:
  Writer(const std::string& folder, int first, int count) {
    int fds[2];
    if (pipe(fds) != 0) throw std::runtime_error("pipe failed");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
    posix_spawn_file_actions_addclose(&actions, fds[0]);
    const std::string first_text = std::to_string(first), count_text = std::to_string(count);
    const char* argv[] = {VELKIN_COLLECTIONS_WRITER, folder.c_str(), first_text.c_str(),
                          count_text.c_str(), nullptr};
    const int spawned = posix_spawn(&pid_, VELKIN_COLLECTIONS_WRITER, &actions, nullptr,
                                    const_cast<char**>(argv), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(fds[1]);
    if (spawned != 0) throw std::runtime_error("the writer did not start");
    output_ = fdopen(fds[0], "r");
  }
  ~Writer() {
    kill_now();
    if (output_ != nullptr) std::fclose(output_);
  }
  // Waits for the next "wrote <n>"; false when the writer has ended.
  bool next_write() {
    char line[64];
    return std::fgets(line, sizeof line, output_) != nullptr;
  }
  void kill_now() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGKILL);
    int status = 0;
    waitpid(pid_, &status, 0);
    pid_ = 0;
  }

 private:
  pid_t pid_ = 0;
  FILE* output_ = nullptr;
};

TEST(KilledWriter, TheFileIsAlwaysOneOfTheDocumentsWritten) {
  TempFolder temp;
  const auto folder = temp.path() / "velkin-fonts";
  std::mt19937 random(20261214);
  constexpr int kRounds = 12;
  constexpr int kWritesPerRound = 400;
  std::uint64_t last_revision = 0;
  int kills_mid_run = 0;
  for (int round = 0; round < kRounds; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    const int first = round * kWritesPerRound;
    {
      Writer writer(folder.string(), first, kWritesPerRound);
      // A random number of completed writes, then a random moment inside the next one (a write
      // of the larger documents takes a few milliseconds here).
      const int writes = std::uniform_int_distribution<int>(1, 40)(random);
      bool running = true;
      for (int i = 0; i < writes && running; ++i) running = writer.next_write();
      ASSERT_TRUE(running) << "the writer ended early";
      std::this_thread::sleep_for(
          std::chrono::microseconds(std::uniform_int_distribution<int>(0, 4000)(random)));
      writer.kill_now();
      ++kills_mid_run;
    }
    const std::string text = read_text(folder / "collections.json");
    const Checked stored = parse_document(text);
    ASSERT_TRUE(stored.ok()) << stored.problem << ": " << text.substr(0, 200);
    const auto revision = stored.document["revision"].get<std::uint64_t>();
    EXPECT_GE(revision, last_revision);
    last_revision = revision;
    const std::string label = stored.document["starred"][0].get<std::string>();
    const int index = std::stoi(label.substr(label.find(' ') + 1));
    ASSERT_GE(index, first);
    ASSERT_LT(index, first + kWritesPerRound);
    EXPECT_EQ(text, serialize(testing::numbered_document(index), revision));
  }
  EXPECT_EQ(kills_mid_run, kRounds);
}

}  // namespace
}  // namespace velkin::collections

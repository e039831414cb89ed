// The relay against a backend that misbehaves on the wire: a reset in the middle of the body,
// a gzip stream cut short, malformed status lines, a header block of 1 MiB and an answer that
// stalls after its head. Every such call fails with a one-line text, calls to the same backend
// meanwhile are not held up, and the memory the calls took is given back.
#include <gtest/gtest.h>
#include <malloc.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "https_backend_process.h"
#include "relay/relay.h"

namespace velkin::relay {
namespace {

using namespace std::chrono_literals;

class RelayFaults : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { backend_ = std::make_unique<testing::HttpsBackend>(); }
  static void TearDownTestSuite() { backend_.reset(); }

  static RelayResult get(const std::string& path) {
    const Relay relay({backend_->base_url(), backend_->ca_pem()});
    return relay.fetch({backend_->base_url() + path, "GET", std::nullopt, {}});
  }

  // The failure text of a call that must fail.
  static std::string failure(const std::string& path) {
    const RelayResult result = get(path);
    if (const auto* error = std::get_if<RelayError>(&result)) return error->text;
    ADD_FAILURE() << path << " gave a reply: " << std::get<std::string>(result).substr(0, 120);
    return {};
  }

  static inline std::unique_ptr<testing::HttpsBackend> backend_;
};

const std::vector<std::string> kFaults = {
    "/fault/reset?n=200000",        "/gzip-cut?n=300000",           "/fault/status-line?v=no-code",
    "/fault/status-line?v=letters", "/fault/status-line?v=garbage", "/fault/huge-head?kb=1024",
};

TEST_F(RelayFaults, EachFaultFailsTheCallWithOneLine) {
  for (const auto& path : kFaults) {
    const std::string text = failure(path);
    std::printf("%s: %s\n", path.c_str(), text.c_str());
    EXPECT_FALSE(text.empty()) << path;
    EXPECT_EQ(text.find_first_of("\r\n"), std::string::npos) << path << ": " << text;
    EXPECT_NE(text, "nicht erlaubt") << path;
  }
}

TEST_F(RelayFaults, AStalledAnswerHoldsUpNoOtherCallAndFailsOnceTheConnectionCloses) {
  auto stalled = std::async(std::launch::async, [] { return get("/fault/stall?id=one"); });
  // Calls made while the stalled one waits, the faulty ones included, all end.
  std::vector<std::future<RelayResult>> others;
  for (const auto& path : kFaults) others.push_back(std::async(std::launch::async, get, path));
  for (int i = 0; i < 4; ++i) others.push_back(std::async(std::launch::async, get, "/echo"));
  for (std::size_t i = 0; i < others.size(); ++i) {
    ASSERT_EQ(others[i].wait_for(60s), std::future_status::ready) << "call " << i << " held up";
    const RelayResult result = others[i].get();
    EXPECT_EQ(std::holds_alternative<std::string>(result), i >= kFaults.size()) << "call " << i;
  }
  EXPECT_EQ(stalled.wait_for(0s), std::future_status::timeout) << "no read time-out cuts it";

  ASSERT_TRUE(std::holds_alternative<std::string>(get("/fault/release?id=one")));
  ASSERT_EQ(stalled.wait_for(60s), std::future_status::ready);
  const RelayResult result = stalled.get();
  ASSERT_TRUE(std::holds_alternative<RelayError>(result));
  const std::string text = std::get<RelayError>(result).text;
  EXPECT_EQ(text.find_first_of("\r\n"), std::string::npos) << text;
}

// AddressSanitizer keeps freed memory in quarantine, so resident size says nothing there.
#if defined(__SANITIZE_ADDRESS__)
#define MEMORY_IS_QUARANTINED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define MEMORY_IS_QUARANTINED 1
#endif
#endif
#ifndef MEMORY_IS_QUARANTINED
std::size_t resident_bytes() {
  std::ifstream statm("/proc/self/statm");
  std::size_t total = 0, resident = 0;
  statm >> total >> resident;
  return resident * static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
}

TEST_F(RelayFaults, FailedCallsGiveTheirMemoryBack) {
  auto round = [] {
    std::vector<std::future<RelayResult>> calls;
    for (const auto& path : kFaults) calls.push_back(std::async(std::launch::async, get, path));
    for (auto& call : calls) EXPECT_TRUE(std::holds_alternative<RelayError>(call.get()));
  };
  round();  // first use: TLS set-up, certificate parsing and thread stacks stay for good
  malloc_trim(0);
  const std::size_t before = resident_bytes();
  for (int i = 0; i < 8; ++i) round();
  malloc_trim(0);
  const std::size_t after = resident_bytes();
  RecordProperty("resident_before_kib", std::to_string(before / 1024));
  RecordProperty("resident_after_kib", std::to_string(after / 1024));
  std::printf("resident before %zu KiB, after 8 rounds of %zu failing calls %zu KiB\n",
              before / 1024, kFaults.size(), after / 1024);
  // Each round holds over 1 MiB of head and 300 kB of body at once; a leak per call would
  // show as several MiB after eight rounds.
  EXPECT_LT(after, before + (4u << 20));
}
#endif

}  // namespace
}  // namespace velkin::relay

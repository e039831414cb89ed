// The relay's exchange through libcurl on Schannel, against the loopback HTTPS backend that
// scripts/test-windows.sh starts on the build machine (tests/servers/https_backend.py) and names
// in VELKIN_TEST_BACKEND (https://localhost:<port>) and VELKIN_TEST_CERTS (its certificate
// folder). The server is called by its DNS name: Schannel matches no IP-address names.
#include <gtest/gtest.h>

#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <variant>

#include "relay/base64.h"
#include "relay/relay.h"
#include "test_support.h"

namespace velkin::relay {
namespace {

using nlohmann::json;

using windows_testing::environment;
using windows_testing::read_file;

std::string base64_decode(const std::string& text) {
  static const std::string kAlphabet =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  unsigned buffer = 0;
  int bits = 0;
  for (const char c : text) {
    if (c == '=') break;
    buffer = (buffer << 6) | static_cast<unsigned>(kAlphabet.find(c));
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      out.push_back(static_cast<char>((buffer >> bits) & 0xFF));
    }
  }
  return out;
}

struct Reply {
  int status = 0;
  std::map<std::string, std::string> headers;
  std::string body;
};

class SchannelRelay : public ::testing::Test {
 protected:
  void SetUp() override {
    base_ = environment("VELKIN_TEST_BACKEND");
    certs_ = environment("VELKIN_TEST_CERTS");
    if (base_.empty() || certs_.empty()) GTEST_SKIP() << "no loopback HTTPS backend given";
  }

  RelayResult fetch(const std::string& path, const std::string& roots_file = "ca.pem") const {
    const Relay relay({base_, read_file(certs_ + "/" + roots_file)});
    return relay.fetch({base_ + path, "GET", std::nullopt, {}});
  }

  static Reply reply_of(const RelayResult& result) {
    if (const auto* error = std::get_if<RelayError>(&result)) {
      ADD_FAILURE() << "the call failed: " << error->text;
      return {};
    }
    const json reply = json::parse(std::get<std::string>(result));
    return Reply{reply.at("status").get<int>(),
                 reply.at("headers").get<std::map<std::string, std::string>>(),
                 base64_decode(reply.at("body").get<std::string>())};
  }

  std::string base_;
  std::string certs_;
};

TEST_F(SchannelRelay, AnswersOfEveryStatusComeBackWhole) {
  const Reply ok = reply_of(fetch("/echo"));
  EXPECT_EQ(ok.status, 200);
  EXPECT_EQ(json::parse(ok.body).at("method"), "GET");

  const Reply missing = reply_of(fetch("/status/404"));
  EXPECT_EQ(missing.status, 404);
  EXPECT_EQ(missing.body, "answer 404");
}

TEST_F(SchannelRelay, GzipAnswersAreDecoded) {
  const Reply reply = reply_of(fetch("/gzip?n=5000"));
  EXPECT_EQ(reply.status, 200);
  EXPECT_EQ(reply.body.size(), 5000u);
  EXPECT_EQ(reply.headers.count("content-encoding"), 0u);
}

TEST_F(SchannelRelay, OnlyTheGivenRootsAreTrusted) {
  // The backend's certificate is signed by ca.pem; other_ca.pem signed nothing it shows.
  const RelayResult result = fetch("/echo", "other_ca.pem");
  ASSERT_TRUE(std::holds_alternative<RelayError>(result));
  EXPECT_FALSE(std::get<RelayError>(result).text.empty());
}

}  // namespace
}  // namespace velkin::relay

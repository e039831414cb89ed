// Relaying a 64 MiB answer from a loopback HTTPS server: wall time and peak resident memory of
// the relay, as ratios to `curl -s -o /dev/null` fetching the same address in the same run.
// Each side runs in a process of its own so that wait4() gives its own peak.
//
// Targets: relay time <= 2x curl's; relay peak RSS <= 2.5x the body size.
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "https_backend_process.h"
#include "relay/relay.h"

extern char** environ;

namespace {

constexpr std::size_t kBodySize = 64u << 20;
constexpr int kRounds = 5;

struct Run {
  double seconds;
  double peak_mib;
};

Run run_process(std::vector<std::string> args) {
  std::vector<char*> argv;
  for (auto& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  const auto start = std::chrono::steady_clock::now();
  pid_t pid = 0;
  if (posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) {
    std::cerr << "cannot start " << args[0] << "\n";
    std::exit(1);
  }
  int status = 0;
  rusage usage{};
  wait4(pid, &status, 0, &usage);
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    std::cerr << args[0] << " failed\n";
    std::exit(1);
  }
  return {seconds, usage.ru_maxrss / 1024.0};
}

Run median(std::vector<Run> runs) {
  auto by = [&](auto field) {
    std::vector<double> values;
    for (const Run& r : runs) values.push_back(r.*field);
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
  };
  return {by(&Run::seconds), by(&Run::peak_mib)};
}

// Child: one relay call, as the application's pool thread would make it.
int relay_once(const std::string& base, const std::string& ca_file, const std::string& url) {
  std::ifstream in(ca_file);
  std::stringstream pem;
  pem << in.rdbuf();
  const velkin::relay::Relay relay({base, pem.str()});
  const auto result = relay.fetch({url, "GET", std::nullopt, {}});
  if (const auto* error = std::get_if<velkin::relay::RelayError>(&result)) {
    std::cerr << "relay failed: " << error->text << "\n";
    return 1;
  }
  const std::size_t reply = std::get<std::string>(result).size();
  return reply > kBodySize * 4 / 3 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 5 && std::string(argv[1]) == "--child") return relay_once(argv[2], argv[3], argv[4]);

  velkin::testing::HttpsBackend backend;
  const std::string ca = backend.ca_file().string();
  char exe[4096];
  const ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
  exe[n > 0 ? n : 0] = '\0';

  const std::string size = std::to_string(kBodySize);
  const struct {
    const char* label;
    std::string path;
    bool compressed;
  } cases[] = {
      {"Content-Length", "/big/" + size, false},
      {"chunked", "/big/" + size + "?chunked=1", false},
      {"gzip", "/gzip?level=1&n=" + size, true},
  };
  const double body_mib = kBodySize / 1048576.0;
  std::printf(
      "body: %.0f MiB decoded, %d rounds, medians; targets: time <= 2.0x curl, "
      "peak RSS <= 2.5x body\n",
      body_mib, kRounds);
  bool all_ok = true;
  for (const auto& c : cases) {
    const std::string url = backend.base_url() + c.path;
    std::vector<std::string> curl{"curl", "-s", "-o", "/dev/null", "--cacert", ca, url};
    if (c.compressed) curl.insert(curl.begin() + 1, "--compressed");
    const std::vector<std::string> relay{exe, "--child", backend.base_url(), ca, url};
    run_process(curl);  // the server makes and keeps the body on the first request

    std::vector<Run> curl_runs;
    std::vector<Run> relay_runs;
    for (int i = 0; i < kRounds; ++i) {
      curl_runs.push_back(run_process(curl));
      relay_runs.push_back(run_process(relay));
    }
    const Run cr = median(curl_runs);
    const Run rr = median(relay_runs);
    const double time_ratio = rr.seconds / cr.seconds;
    const double rss_ratio = rr.peak_mib / body_mib;
    const bool ok = time_ratio <= 2.0 && rss_ratio <= 2.5;
    all_ok = all_ok && ok;
    std::printf(
        "%-14s curl %.3f s %5.1f MiB | relay %.3f s %5.1f MiB | time relay/curl %.2f | "
        "peak RSS relay/body %.2f | %s\n",
        c.label, cr.seconds, cr.peak_mib, rr.seconds, rr.peak_mib, time_ratio, rss_ratio,
        ok ? "ok" : "MISSED");
  }
  std::printf("%s\n", all_ok ? "all targets met" : "some targets missed");
  return 0;
}

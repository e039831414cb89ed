/*
 * Manages the life of the HTTPS test server process. The constructor makes a temporary folder, has
 * a shell script write certificates into it and reads both root certificates. It then starts the
 * Python server with pipes on its stdin and stdout and waits for a "READY <port a> <port b>" line.
 * stop(), run by the destructor and on a failed start, closes the server's input, waits for it to
 * exit or kills it, and removes the folder.
 */
#include "https_backend_process.h"

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>
#include <vector>

#ifndef VELKIN_TEST_SERVERS_DIR
#error "VELKIN_TEST_SERVERS_DIR must name the folder of https_backend.py"
#endif

// Passed to posix_spawnp so the server inherits this process's environment.
extern char** environ;

namespace velkin::testing {

namespace {

// A file that cannot be opened reads as an empty string.
std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// Debian's interpreter directly: a version-manager shim in PATH can take seconds to start.
std::string python() {
  return access("/usr/bin/python3", X_OK) == 0 ? "/usr/bin/python3" : "python3";
}

}  // namespace

HttpsBackend::HttpsBackend(const std::filesystem::path& files) {
  // mkdtemp overwrites the trailing XXXXXX in place, which is why the string's own buffer is
  // passed.
  std::string templ = (std::filesystem::temp_directory_path() / "velkin-https-XXXXXX").string();
  if (mkdtemp(templ.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  dir_ = templ;

  const std::string servers = VELKIN_TEST_SERVERS_DIR;
  const std::string certs = "bash '" + servers + "/https_backend_certs.sh' '" + dir_.string() + "'";
  if (std::system(certs.c_str()) != 0) throw std::runtime_error("making test certificates failed");
  ca_pem_ = read_file(dir_ / "ca.pem");
  other_ca_pem_ = read_file(dir_ / "other_ca.pem");

  int in_pipe[2];
  int out_pipe[2];
  // The parent writes to in_pipe[1], which becomes the server's stdin. The server writes to
  // out_pipe[1], its stdout, which the parent reads from out_pipe[0].
  if (pipe(in_pipe) != 0 || pipe(out_pipe) != 0) throw std::runtime_error("pipe failed");
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, in_pipe[0], 0);
  posix_spawn_file_actions_adddup2(&actions, out_pipe[1], 1);
  // The child must not hold the parent's ends: a stray copy of in_pipe[1] would keep its own stdin
  // open and the server would never see it close.
  posix_spawn_file_actions_addclose(&actions, in_pipe[1]);
  posix_spawn_file_actions_addclose(&actions, out_pipe[0]);
  const std::string interpreter = python();
  const std::string script = servers + "/https_backend.py";
  const std::string dir = dir_.string();
  const std::string files_root = files.string();
  std::vector<char*> argv{const_cast<char*>(interpreter.c_str()), const_cast<char*>(script.c_str()),
                          const_cast<char*>(dir.c_str())};
  if (!files_root.empty()) argv.push_back(const_cast<char*>(files_root.c_str()));
  argv.push_back(nullptr);
  const int rc = posix_spawnp(&pid_, interpreter.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  // Closing the child's ends in the parent lets the read below see end of file if the server exits
  // without printing.
  close(in_pipe[0]);
  close(out_pipe[1]);
  stdin_fd_ = in_pipe[1];
  if (rc != 0) {
    close(out_pipe[0]);
    pid_ = -1;
    throw std::runtime_error("starting the test server failed");
  }

  std::string line;
  char c;
  while (read(out_pipe[0], &c, 1) == 1 && c != '\n') line.push_back(c);
  close(out_pipe[0]);
  std::istringstream words(line);
  std::string ready;
  // For example, "READY 40123 40124" sets both ports. A missing or non-numeric port leaves 0 and
  // fails the check.
  words >> ready >> port_a_ >> port_b_;
  if (ready != "READY" || port_a_ == 0 || port_b_ == 0) {
    // A throwing constructor skips the destructor, so the process and folder are cleaned up here.
    stop();
    throw std::runtime_error("test server did not start: " + line);
  }
}

HttpsBackend::~HttpsBackend() { stop(); }

void HttpsBackend::stop() {
  if (stdin_fd_ >= 0) close(stdin_fd_);  // the server leaves when its input closes
  stdin_fd_ = -1;
  if (pid_ > 0) {
    int status = 0;
    bool gone = false;
    // Polls up to 100 times at 20 ms, about two seconds, before killing the server and reaping it
    // with a blocking waitpid.
    for (int i = 0; i < 100 && !gone; ++i) {
      gone = waitpid(pid_, &status, WNOHANG) == pid_;
      if (!gone) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    if (!gone) {
      kill(pid_, SIGKILL);
      waitpid(pid_, &status, 0);
    }
    pid_ = -1;
  }
  std::error_code ignored;
  // The error_code overload keeps a missing folder from throwing out of the destructor.
  std::filesystem::remove_all(dir_, ignored);
}

}  // namespace velkin::testing

// Test fixtures' plumbing: free loopback ports, temporary folders, child processes killed by pid.
#pragma once

#include <sys/types.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

namespace testsupport {

// A TCP port on 127.0.0.1 that was free a moment ago.
int FreeTcpPort();
// A UDP port on 127.0.0.1 that was free a moment ago, also free for TCP.
int FreeTcpUdpPort();
// Waits (real time) until something accepts on 127.0.0.1:port.
bool WaitForTcp(int port, double timeout_seconds = 10.0);
// Polls `done` (real time, every 50 ms) until it holds or the time is up; its last answer.
bool WaitFor(const std::function<bool()>& done, double seconds);
// What a shell command prints on its standard output.
std::string Shell(const std::string& command);

class TempDir {
 public:
  explicit TempDir(const std::string& prefix = "mafia-test");
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& path() const { return path_; }
  std::string file(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

class ChildProcess {
 public:
  // Starts argv[0] (searched on PATH) with stdout and stderr appended to `log_path`.
  ChildProcess(std::vector<std::string> argv, const std::string& log_path,
               const std::map<std::string, std::string>& extra_env = {});
  ~ChildProcess();
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  pid_t pid() const { return pid_; }
  bool Running();
  // Once it has ended: its exit status, or 128 + the signal that ended it; -1 while it runs.
  int exit_code();
  // Sends the signal and reaps the process (SIGKILL after `grace` seconds).
  void Stop(int signal_number = 15, double grace_seconds = 5.0);
  void Signal(int signal_number);

 private:
  pid_t pid_ = -1;
  bool reaped_ = false;
  int exit_code_ = -1;
};

// The whole text of a file ("" when missing).
std::string ReadFile(const std::string& path);
// Where the repository is (for deploy/ and scenes/ files).
std::string SourceDir();

}  // namespace testsupport

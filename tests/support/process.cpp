/*
 * Gives tests real ports, folders and child processes on the local machine. A port is drawn at
 * random, tried with a bind and then locked through a file whose descriptor stays open.
 * ChildProcess forks and executes a program, and its other methods go through Running, which
 * collects the exit status once and remembers it. The waits poll against the steady clock, so a
 * change of the system time does not stretch or cut them.
 */
#include "tests/support/process.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "mafia/build_settings.h"

extern char** environ;

namespace testsupport {

bool WaitFor(const std::function<bool()>& done, double seconds) {
  auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  while (std::chrono::steady_clock::now() < end) {
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  // Asks once more after the deadline, so a condition that came true during the last sleep still
  // counts.
  return done();
}

// An empty result means no output or a failed popen; the command's exit status is not kept.
std::string Shell(const std::string& command) {
  std::string out;
  if (FILE* p = popen(command.c_str(), "r")) {
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    pclose(p);
  }
  return out;
}

namespace {
// The bind itself is the test. The socket is closed again at once, so this holds nothing; Reserve
// does that.
bool PortFree(int port, int type) {
  // No SO_REUSEADDR: a port whose old connections linger in TIME_WAIT is refused by some servers.
  int fd = socket(AF_INET, type, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = htons(port);
  bool ok = bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
  close(fd);
  return ok;
}
}  // namespace

// Ports come from below the kernel's ephemeral range, so no outgoing connection of a parallel test
// can take one between our pick and the server's bind; a lock file per port keeps two test processes
// from picking the same one. The locks last as long as the process.
namespace {
// Falls back to 32768, the usual Linux lower bound, when the file cannot be read.
int EphemeralLow() {
  std::ifstream in("/proc/sys/net/ipv4/ip_local_port_range");
  int low = 32768, high = 60999;
  if (in >> low >> high) return low;
  return 32768;
}

bool Reserve(int port) {
  // The descriptors are kept open on purpose: closing one would release its lock.
  static std::vector<int> held;
  std::string dir = (std::filesystem::temp_directory_path() / "mafia-test-ports").string();
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  std::filesystem::permissions(dir, std::filesystem::perms::all, ec);
  // O_CLOEXEC keeps started servers from inheriting the descriptor; a child holding it would keep
  // the port locked after the test process has ended.
  int fd = open((dir + "/" + std::to_string(port)).c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
  if (fd < 0) return false;
  // Each open has its own lock owner, so this also fails for a port this same process already
  // holds: no port is handed out twice.
  if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
    close(fd);
    return false;
  }
  held.push_back(fd);
  return true;
}

int PickPort(bool udp_too) {
  // The pid is mixed in so that parallel processes draw different ports even if random_device
  // repeats itself.
  static std::mt19937 rng{std::random_device{}() ^ static_cast<unsigned>(getpid())};
  const int high = EphemeralLow() - 1;
  // With an ephemeral range from 32768, high is 32767 and low 12767. The floor of 1024 keeps out
  // the privileged ports.
  const int low = std::max(1024, high - 20000);
  std::uniform_int_distribution<int> pick(low, high);
  for (int attempt = 0; attempt < 500; ++attempt) {
    int port = pick(rng);
    // Tested before reserving, so a port in use does not leave a lock held for the rest of the
    // process.
    if (!PortFree(port, SOCK_STREAM) || (udp_too && !PortFree(port, SOCK_DGRAM))) continue;
    if (Reserve(port)) return port;
  }
  throw std::runtime_error("no free port");
}
}  // namespace

int FreeTcpPort() { return PickPort(false); }

int FreeTcpUdpPort() { return PickPort(true); }

bool WaitForTcp(int port, double timeout_seconds) {
  auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(timeout_seconds);
  while (std::chrono::steady_clock::now() < end) {
    // Each try takes a new socket, since the state of one whose connect failed is unspecified.
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(port);
    bool ok = connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
    close(fd);
    if (ok) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return false;
}

TempDir::TempDir(const std::string& prefix) {
  std::string tmpl = (std::filesystem::temp_directory_path() / (prefix + "-XXXXXX")).string();
  // mkdtemp writes the chosen name over the X's in place, so it needs this writable copy.
  if (!mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
  path_ = tmpl;
  // Servers that drop root privileges must still read and write here.
  std::filesystem::permissions(path_, std::filesystem::perms::all);
}

TempDir::~TempDir() {
  // The error code overload keeps a failed removal from throwing out of the destructor.
  std::error_code ec;
  std::filesystem::remove_all(path_, ec);
}

ChildProcess::ChildProcess(std::vector<std::string> argv, const std::string& log_path,
                           const std::map<std::string, std::string>& extra_env) {
  // All strings and pointer arrays are built before the fork: allocating in the child could
  // deadlock if another thread held the heap's lock at that moment.
  std::vector<std::string> env_strings;
  for (char** e = environ; *e; ++e) {
    std::string kv = *e;
    auto eq = kv.find('=');
    // Inherited variables that extra_env sets are left out, so the child sees one value for each
    // of those.
    if (eq != std::string::npos && extra_env.count(kv.substr(0, eq))) continue;
    env_strings.push_back(kv);
  }
  for (auto& [k, v] : extra_env) env_strings.push_back(k + "=" + v);
  std::vector<char*> args, envp;
  for (auto& a : argv) args.push_back(a.data());
  args.push_back(nullptr);
  for (auto& e : env_strings) envp.push_back(e.data());
  envp.push_back(nullptr);

  pid_ = fork();
  if (pid_ < 0) throw std::runtime_error("fork failed");
  if (pid_ == 0) {
    // The child gets its own process group, so Ctrl-C in the terminal does not reach it; it is
    // ended through its pid.
    setpgid(0, 0);
    int log = open(log_path.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
    if (log >= 0) {
      dup2(log, 1);
      dup2(log, 2);
      close(log);
    }
    int devnull = open("/dev/null", O_RDONLY);
    if (devnull >= 0) dup2(devnull, 0);
    execvpe(args[0], args.data(), envp.data());
    // Reached only when the exec failed; the parent sees exit code 127, as from a shell. _exit
    // skips the test's exit handlers and its copied output buffers.
    _exit(127);
  }
}

ChildProcess::~ChildProcess() { Stop(); }

bool ChildProcess::Running() {
  // After reaping, the system may give the pid to another process, so reaped_ stops any further
  // wait or signal on it.
  if (pid_ <= 0 || reaped_) return false;
  int status = 0;
  pid_t r = waitpid(pid_, &status, WNOHANG);
  if (r == pid_) {
    reaped_ = true;
    // A process ended by SIGKILL (9) gives 137.
    exit_code_ = WIFEXITED(status) ? WEXITSTATUS(status) : WIFSIGNALED(status) ? 128 + WTERMSIG(status) : -1;
    return false;
  }
  return true;
}

int ChildProcess::exit_code() {
  Running();
  return exit_code_;
}

void ChildProcess::Signal(int signal_number) {
  if (Running()) kill(pid_, signal_number);
}

void ChildProcess::Stop(int signal_number, double grace_seconds) {
  // Returns at once for a process that has ended, so the destructor may follow an explicit Stop.
  if (!Running()) return;
  kill(pid_, signal_number);
  auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(grace_seconds);
  while (std::chrono::steady_clock::now() < end) {
    if (!Running()) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  kill(pid_, SIGKILL);
  int status = 0;
  waitpid(pid_, &status, 0);
  reaped_ = true;
  exit_code_ = WIFSIGNALED(status) ? 128 + WTERMSIG(status) : WEXITSTATUS(status);
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

std::string SourceDir() { return mafia::build::kSourceDir; }

}  // namespace testsupport

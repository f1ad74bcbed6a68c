// deploy/local-stack.sh: both servers up on the chosen ports, the credentials file private and
// usable, and stop ends both processes by their pids.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <chrono>
#include <map>
#include <sstream>
#include <thread>

#include "platform/realtime/broker_admin.h"
#include "platform/realtime/broker_token.h"
#include "platform/realtime/server_publisher.h"
#include "tests/support/process.h"

namespace {

// Splits each line at its first '=', so a value may contain more of them: "A=b=c" gives A the
// value "b=c". Lines without one are skipped, and a repeated key keeps its last value.
std::map<std::string, std::string> ReadKeyValues(const std::string& path) {
  std::map<std::string, std::string> out;
  std::istringstream in(testsupport::ReadFile(path));
  std::string line;
  while (std::getline(in, line)) {
    auto eq = line.find('=');
    if (eq != std::string::npos) out[line.substr(0, eq)] = line.substr(eq + 1);
  }
  return out;
}

// Runs the script and waits for it to end.
void RunScript(const std::vector<std::string>& args, const std::string& log) {
  // Run through bash by its full path, so neither the working directory nor the file's execute bit
  // matters.
  std::vector<std::string> argv = {"bash", testsupport::SourceDir() + "/deploy/local-stack.sh"};
  argv.insert(argv.end(), args.begin(), args.end());
  testsupport::ChildProcess script(argv, log, {{"MAFIA_BROKER_AUTH_PLUGIN", MAFIA_BROKER_AUTH_PLUGIN}});
  // Waits 90 seconds at most, then returns either way. The exit status is not passed on; the tests
  // judge the run by the log and by the files the script leaves.
  auto end = std::chrono::steady_clock::now() + std::chrono::seconds(90);
  while (script.Running() && std::chrono::steady_clock::now() < end)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
}

// Running, not merely unreaped: the servers are reparented when the script exits.
bool Alive(pid_t pid) {
  // Signal 0 delivers nothing and only asks whether the process exists. Zero and negative numbers
  // are turned away first, because kill takes them as process groups.
  if (pid <= 0 || kill(pid, 0) != 0) return false;
  std::string stat = testsupport::ReadFile("/proc/" + std::to_string(pid) + "/stat");
  // The name in parentheses may itself hold spaces or parentheses, so the last ')' is the fixed
  // point and the state letter stands two places after it. In "123 (nginx) S 1" the ')' is at 10
  // and the S at 12.
  auto paren = stat.rfind(')');
  // Z marks a process that has ended but was not reaped; it counts as stopped. If no state letter
  // can be read, the answer of kill stands.
  return paren == std::string::npos || paren + 2 >= stat.size() || stat[paren + 2] != 'Z';
}

// Starts the stack, logs in with each kind of credential from its file, then stops it and checks
// the processes and the port. The credentials file comes first because every later step reads from
// it.
TEST(LocalStack, StartsBothServersWithPrivateCredentialsAndStopsThemByPid) {
  testsupport::TempDir root("mafia-stack");
  std::string dir = root.file("stack");
  std::string log = root.file("script.log");
  int mqtt_port = testsupport::FreeTcpPort();
  // Mumble uses the same port number for TCP and UDP, so it has to be free for both.
  int mumble_port = testsupport::FreeTcpUdpPort();
  RunScript({"start", dir, std::to_string(mqtt_port), std::to_string(mumble_port)}, log);

  std::string credentials_path = dir + "/credentials";
  struct stat st {};
  // Everything after this needs the file, so a failed start ends the test here and shows the
  // script's log.
  ASSERT_EQ(stat(credentials_path.c_str(), &st), 0) << testsupport::ReadFile(log);
  // The mask keeps only the permission bits; 0600 lets the owner read and write and gives group
  // and others nothing.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  auto credentials = ReadKeyValues(credentials_path);
  EXPECT_EQ(credentials["MQTT_PORT"], std::to_string(mqtt_port));
  EXPECT_EQ(credentials["MUMBLE_PORT"], std::to_string(mumble_port));
  // A missing key reads as an empty string through operator[], so the length check fails for it
  // too.
  EXPECT_GE(credentials["MQTT_SERVER_PASSWORD"].size(), 32u);
  EXPECT_GE(credentials["MUMBLE_SUPERUSER_PASSWORD"].size(), 32u);
  // Printed where to find them, never the secrets themselves.
  EXPECT_EQ(testsupport::ReadFile(log).find(credentials["MQTT_SERVER_PASSWORD"]), std::string::npos);

  // The game server's two logins work, and an account it adds can be used at once.
  realtime::BrokerEndpoint server{"127.0.0.1", mqtt_port, credentials["MQTT_SERVER_USER"],
                                  credentials["MQTT_SERVER_PASSWORD"]};
  // The admin login is separate from the server's: this one manages accounts, the other publishes.
  realtime::BrokerEndpoint admin{"127.0.0.1", mqtt_port, credentials["MQTT_ADMIN_USER"],
                                 credentials["MQTT_ADMIN_PASSWORD"]};
  std::string error;
  realtime::ServerPublisher publisher(server);
  EXPECT_TRUE(publisher.Connect(&error)) << error;
  realtime::BrokerAdmin accounts(admin);
  EXPECT_TRUE(accounts.SetAccount("42", "token-42", &error)) << error;
  // An account's token signed with the stack's key logs in without being added anywhere.
  auto key = realtime::broker_token::KeyFromHex(credentials["MQTT_TOKEN_KEY"]);
  // The key is dereferenced on the next line, so a value that is no valid key must end the test
  // here.
  ASSERT_TRUE(key);
  // Account 77 was never passed to SetAccount; its token, issued for the same name it logs in
  // with, is all the broker gets.
  realtime::ServerPublisher player({"127.0.0.1", mqtt_port, "77", realtime::broker_token::Issue(*key, "77")});
  EXPECT_TRUE(player.Connect(&error)) << error;
  EXPECT_TRUE(testsupport::WaitForTcp(mumble_port, 5));
  EXPECT_NE(testsupport::ReadFile(dir + "/voice-cert.pem").find("BEGIN CERTIFICATE"), std::string::npos);

  // The pids are read before the stop, since they are needed afterwards to see that these very
  // processes are gone.
  pid_t mosquitto = std::stoi(testsupport::ReadFile(dir + "/mosquitto.pid"));
  pid_t mumble = std::stoi(testsupport::ReadFile(dir + "/mumble-server.pid"));
  EXPECT_TRUE(Alive(mosquitto));
  EXPECT_TRUE(Alive(mumble));

  RunScript({"stop", dir}, log);
  // The servers may need a moment to end after the script returns, so they are polled for up to 10
  // seconds.
  auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while ((Alive(mosquitto) || Alive(mumble)) && std::chrono::steady_clock::now() < end)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_FALSE(Alive(mosquitto));
  EXPECT_FALSE(Alive(mumble));
  // Nothing may answer on the port any more; a short wait is enough because the process is already
  // gone.
  EXPECT_FALSE(testsupport::WaitForTcp(mqtt_port, 0.2));
}

// Nothing listens on the backend port in this test, yet the front must start and accept
// connections on its own port.
TEST(LocalStack, TheFrontStartsBeforeAGameServerPortAndStopsByPid) {
  testsupport::TempDir root("mafia-stack");
  std::string dir = root.file("stack");
  std::string log = root.file("script.log");
  int port = testsupport::FreeTcpPort();
  int backend = testsupport::FreeTcpPort();
  RunScript({"front", dir, std::to_string(port), std::to_string(backend)}, log);
  std::string pid_text = testsupport::ReadFile(dir + "/nginx.pid");
  // An empty pid file would make stoi throw; stopping here shows the script's log instead.
  ASSERT_FALSE(pid_text.empty()) << testsupport::ReadFile(log);
  pid_t nginx = std::stoi(pid_text);
  EXPECT_TRUE(Alive(nginx));
  EXPECT_TRUE(testsupport::WaitForTcp(port, 5));
  EXPECT_NE(testsupport::ReadFile(dir + "/front/tls/ca.pem").find("BEGIN CERTIFICATE"), std::string::npos);
  struct stat st {};
  ASSERT_EQ(stat((dir + "/front/tls/server-key.pem").c_str(), &st), 0);
  // The TLS key is held to the same rule as the credentials file: readable and writable by its
  // owner only.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  // A second front in the same folder is refused while the first runs.
  RunScript({"front", dir, std::to_string(port), std::to_string(backend)}, log);
  EXPECT_NE(testsupport::ReadFile(log).find("already"), std::string::npos);

  // The same stop command that ends the two servers also ends a front started in this folder.
  RunScript({"stop", dir}, log);
  auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (Alive(nginx) && std::chrono::steady_clock::now() < end)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_FALSE(Alive(nginx));
  EXPECT_FALSE(testsupport::WaitForTcp(port, 0.2));
}

}  // namespace

// The gate's settings: the Ice endpoint only on loopback, the secret only from a private file, and the
// server's flags refusing anything else.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>

#include "server/config.h"
#include "server/voice_gate/gate_settings.h"
#include "tests/support/process.h"

namespace server::voice_gate {
namespace {

// Accepted hosts are the whole 127 range, localhost and bracketed ::1. The port must be entirely
// digits from 1 to 65535, so 0, 65536, 65x and an empty port fail, as does a missing host.
TEST(VoiceGateSettingsTest, TheIceEndpointIsLoopbackOnly) {
  struct Case {
    const char* text;
    bool ok;
  };
  const Case cases[] = {{"127.0.0.1:6502", true},    {"127.8.9.1:6502", true},  {"localhost:1", true},
                        {"[::1]:6502", true},         {"0.0.0.0:6502", false},   {"10.0.0.5:6502", false},
                        {"voice.example:6502", false}, {"127.0.0.1:", false},     {"127.0.0.1:0", false},
                        {"127.0.0.1:65536", false},   {"127.0.0.1:65x", false},  {":6502", false}};
  for (const auto& c : cases) {
    std::string host;
    int port = 0;
    EXPECT_EQ(ParseLoopbackEndpoint(c.text, &host, &port), c.ok) << c.text;
  }
}

TEST(VoiceGateSettingsTest, TheSecretComesOnlyFromAPrivateFile) {
  testsupport::TempDir dir("mafia-gate-settings");
  // The mode is set after the text is written, so that a 0400 file can still be filled and the
  // umask has no say in the final bits. Give each file its own name, since a read-only one may not
  // open for writing again.
  auto write = [&](const std::string& name, const std::string& text, mode_t mode) {
    std::string path = dir.file(name);
    std::ofstream(path) << text;
    chmod(path.c_str(), mode);
    return path;
  };
  std::string error;
  // The newline that ends the file is not part of the secret, but a space inside it makes the file
  // invalid, as the later case shows.
  auto good = ReadSecretFile(write("good", "s3cr3t-value\n", 0600), &error);
  ASSERT_TRUE(good) << error;
  EXPECT_EQ(*good, "s3cr3t-value");
  EXPECT_TRUE(ReadSecretFile(write("owner-only", "abc", 0400), &error));
  // Each of these modes lets the group or others read the file, and one such bit is enough for
  // refusal. The name uses the decimal value, so 0644 gives open420.
  for (mode_t open : {0644, 0640, 0604, 0660})
    EXPECT_FALSE(ReadSecretFile(write("open" + std::to_string(open), "abc", open), &error)) << std::oct << open;
  EXPECT_FALSE(ReadSecretFile(write("empty", "\n", 0600), &error));
  EXPECT_FALSE(ReadSecretFile(write("spaces", "a b", 0600), &error));
  EXPECT_FALSE(ReadSecretFile(dir.file("missing"), &error));
  // The error names the file, never the secret.
  write("leaky", "the-secret-itself", 0644);
  EXPECT_FALSE(ReadSecretFile(dir.file("leaky"), &error));
  EXPECT_EQ(error.find("the-secret-itself"), std::string::npos);
}

TEST(VoiceGateSettingsTest, TheServerFlagsTurnTheGateOnOnlyWhole) {
  // argv holds pointers into name and args, so both must live until ParseFlags returns; args is
  // taken by value for that reason.
  auto parse = [](std::vector<std::string> args) {
    std::vector<char*> argv;
    static std::string name = "mafia-server";
    argv.push_back(name.data());
    for (auto& a : args) argv.push_back(a.data());
    std::string error;
    return ParseFlags(static_cast<int>(argv.size()), argv.data(), &error);
  };
  auto off = parse({});
  ASSERT_TRUE(off);
  EXPECT_TRUE(off->voice_ice.empty());
  auto on = parse({"--voice-ice", "127.0.0.1:6502", "--voice-ice-secret-file", "/x/ice-secret", "--voice-night-port",
                   "64739"});
  ASSERT_TRUE(on);
  EXPECT_EQ(on->voice_ice, "127.0.0.1:6502");
  EXPECT_EQ(on->voice_night_port, 64739);
  // An endpoint without a secret file is an error, not a gate left off.
  EXPECT_FALSE(parse({"--voice-ice", "127.0.0.1:6502"}));  // no secret
  EXPECT_FALSE(parse({"--voice-ice", "192.168.1.2:6502", "--voice-ice-secret-file", "/x"}));
  EXPECT_FALSE(parse({"--voice-night-port", "0"}));
}

}  // namespace
}  // namespace server::voice_gate

// The voice server admits a full table from one address (players behind a carrier's shared address, a
// table of bots on one machine) with the deployed admission limits, and still bans a flood.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <memory>
#include <vector>

#include "engine/clock.h"
#include "engine/engine.h"
#include "tests/platform_voice/voice_client.h"
#include "tests/support/mumble/mumble_server.h"

namespace {

// A bare TCP connection that is closed at once: the server counts it as an attempt.
bool Knock(int port) {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = htons(static_cast<uint16_t>(port));
  bool ok = connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
  close(fd);
  return ok;
}

TEST(VoiceAdmission, FourteenClientsFromOneAddressAllGetInAndAFloodIsStillBanned) {
  EXPECT_NE(testsupport::AdmissionLines().find("autobanAttempts="), std::string::npos);
  testsupport::MumbleServer server;
  engine::RealClock clock;
  engine::Engine engine(clock);
  std::vector<std::unique_ptr<voicetest::VoiceClient>> clients;
  for (int i = 0; i < 14; ++i) {
    clients.push_back(std::make_unique<voicetest::VoiceClient>(engine));
    voice::Outcome signed_in = clients.back()->Connect(server.ClientSettings(), "بازیکن " + std::to_string(i + 1));
    ASSERT_TRUE(signed_in.ok) << "client " << i + 1 << ": " << signed_in.error << "\n" << server.Log();
    ASSERT_TRUE(clients.back()->Join("room-admission").ok) << "client " << i + 1;
  }
  // Everyone is in the room's channel: the last one saw the other thirteen.
  EXPECT_TRUE(engine.RunUntil([&] { return clients.back()->added.size() >= 13; }, 10))
      << clients.back()->added.size();

  // A flood from the same address: past the limit the address is banned, and a real client with it.
  for (int i = 0; i < 110; ++i) ASSERT_TRUE(Knock(server.port()) || i > 90) << "knock " << i;
  voicetest::VoiceClient late(engine);
  bool done = false;
  voice::Outcome outcome;
  late.service.Initialise(server.ClientSettings(), [&](const voice::Outcome& o) {
    outcome = o;
    done = true;
  });
  engine.RunUntil([&] { return done; }, 5);
  EXPECT_FALSE(done && outcome.ok) << "a client of a flooding address is refused";
  EXPECT_NE(server.Log().find("ban"), std::string::npos) << server.Log();
}

}  // namespace

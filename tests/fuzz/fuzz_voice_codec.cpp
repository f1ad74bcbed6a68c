// What a hostile voice server can put on the control connection, below the session: the byte stream
// cut into frames at arbitrary points, each frame's protobuf message of its kind, the tunnelled voice
// packets with their varints into the playback path (jitter buffer, Opus decoder, mixer), and pings.
#include <array>
#include <cstdint>
#include <google/protobuf/stubs/logging.h>
#include <cstdio>
#include <cstdlib>
#include <span>
#include <string>
#include <string_view>

#include "platform/voice/framing.h"
#include "platform/voice/messages.h"
#include "platform/voice/receiver.h"
#include "platform/voice/varint.h"
#include "platform/voice/voice_packet.h"

namespace {

// libprotobuf logs every message it cannot parse; fuzzing sends little else.
const bool kQuietProtobuf = [] {
  google::protobuf::SetLogHandler([](google::protobuf::LogLevel, const char*, int, const std::string&) {});
  return true;
}();

namespace mumble = voice::mumble;

void Require(bool ok, const char* what) {
  if (!ok) {
    std::fprintf(stderr, "property failed: %s\n", what);
    std::abort();
  }
}

void ParseControl(const mumble::Frame& frame) {
  switch (static_cast<mumble::MessageKind>(frame.kind)) {
#define MAFIA_FUZZ_PARSE(name)                                                         \
  case mumble::MessageKind::k##name: {                                                 \
    mafia::mumble::name m;                                                             \
    if (m.ParseFromString(frame.payload)) (void)m.SerializeAsString(), (void)m.DebugString(); \
    return;                                                                            \
  }
    MAFIA_MUMBLE_PROTO_MESSAGES(MAFIA_FUZZ_PARSE)
#undef MAFIA_FUZZ_PARSE
    default:
      return;
  }
}

void Tunnel(voice::Receiver& receiver, const std::string& packet) {
  if (auto ping = mumble::DecodePing(packet)) {
    Require(mumble::DecodePing(mumble::EncodePing(*ping)) == ping, "a ping reads back");
  }
  auto opus = mumble::DecodeIncomingOpus(packet);
  if (!opus) return;
  // A packet read is written back to the same packet fields.
  auto again = mumble::DecodeIncomingOpus(mumble::EncodeIncomingOpus(*opus));
  Require(again && again->session == opus->session && again->sequence == opus->sequence &&
              again->opus == opus->opus && again->terminator == opus->terminator,
          "a voice packet reads back");
  receiver.OnPacket(*opus);
  std::array<int16_t, 960> pcm{};
  receiver.MixFrame(pcm);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::span<const uint8_t> bytes(data, size);

  // Every varint the stream holds, read from each offset.
  for (size_t start = 0; start < size && start < 64; ++start) {
    size_t pos = start;
    if (auto v = mumble::ReadVarint(bytes, pos)) {
      Require(pos > start && pos <= size, "a varint read moves inside the input");
      std::string written;
      mumble::AppendVarint(written, *v);
      size_t back = 0;
      auto w = std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(written.data()), written.size());
      Require(mumble::ReadVarint(w, back) == v && back == written.size(), "a varint reads back");
    }
  }

  // The first byte chooses where the socket reads cut the stream.
  size_t chunk = size ? 1 + data[0] % 61 : 1;
  mumble::FrameDecoder decoder(64 * 1024);
  voice::Receiver receiver;
  for (size_t at = 1; at < size; at += chunk) {
    decoder.Feed(bytes.subspan(at, std::min(chunk, size - at)));
    while (auto frame = decoder.Next()) {
      if (frame->kind == static_cast<uint16_t>(mumble::MessageKind::kUDPTunnel))
        Tunnel(receiver, frame->payload);
      else
        ParseControl(*frame);
    }
    if (decoder.failed()) break;
  }
  for (int i = 0; i < 4; ++i) {
    std::array<int16_t, 960> pcm{};
    receiver.MixFrame(pcm);
  }
  return 0;
}

// The Mumble wire codecs as pure functions: control framing, voice varints, legacy voice packets.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "platform/voice/framing.h"
#include "platform/voice/varint.h"
#include "platform/voice/voice_packet.h"

namespace {

using namespace voice::mumble;

// Takes ints so that values above 0x7F can be listed without a narrowing error. Pushing byte by
// byte also keeps embedded zeros, where a string built from a plain literal would end.
std::string Bytes(std::initializer_list<int> b) {
  std::string s;
  for (int v : b) s.push_back(static_cast<char>(v));
  return s;
}

// The result only points into s; a temporary passed here lives just to the end of the full
// expression.
std::span<const uint8_t> Span(const std::string& s) {
  return {reinterpret_cast<const uint8_t*>(s.data()), s.size()};
}

// ---- varints ---------------------------------------------------------------------------------------

struct VarintCase {
  // Negative numbers are held as their two's complement pattern, so -1 is all ones.
  uint64_t value;
  std::string encoded;
};

TEST(MumbleVarint, EncodesEachLengthClassAsDocumented) {
  // The first byte's leading bits select the size: 7 value bits in one byte, 14 in two, 21 in
  // three, 28 in four, then F0 or F4 followed by 32 or 64 bits. Values -1 to -4 fit in one byte as
  // 0xFC | ~v. Lower ones are F8 and the varint of ~v: for -300 that is 299 = 0x12B, written 81
  // 2B.
  const VarintCase cases[] = {
      {0, Bytes({0x00})},
      {0x7F, Bytes({0x7F})},
      {0x80, Bytes({0x80, 0x80})},
      {0x3FFF, Bytes({0xBF, 0xFF})},
      {0x4000, Bytes({0xC0, 0x40, 0x00})},
      {0x1FFFFF, Bytes({0xDF, 0xFF, 0xFF})},
      {0x200000, Bytes({0xE0, 0x20, 0x00, 0x00})},
      {0xFFFFFFF, Bytes({0xEF, 0xFF, 0xFF, 0xFF})},
      {0x10000000, Bytes({0xF0, 0x10, 0x00, 0x00, 0x00})},
      {0xFFFFFFFF, Bytes({0xF0, 0xFF, 0xFF, 0xFF, 0xFF})},
      {0x100000000ULL, Bytes({0xF4, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x00})},
      {static_cast<uint64_t>(-1), Bytes({0xFC})},
      {static_cast<uint64_t>(-4), Bytes({0xFF})},
      {static_cast<uint64_t>(-5), Bytes({0xF8, 0x04})},
      {static_cast<uint64_t>(-300), Bytes({0xF8, 0x81, 0x2B})},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value);
    std::string out;
    AppendVarint(out, c.value);
    EXPECT_EQ(out, c.encoded);
    size_t pos = 0;
    auto back = ReadVarint(Span(c.encoded), pos);
    ASSERT_TRUE(back.has_value());
    EXPECT_EQ(*back, c.value);
    EXPECT_EQ(pos, c.encoded.size());
  }
}

TEST(MumbleVarint, RoundTripsAcrossTheRange) {
  std::mt19937_64 rng(7);
  std::string stream;
  std::vector<uint64_t> values;
  for (int i = 0; i < 2000; ++i) {
    // The random shift spreads the values over all length classes; unshifted 64-bit numbers would
    // nearly all take the longest form. The fixed seed makes a failure repeatable.
    uint64_t v = rng() >> (rng() % 64);
    if (i % 7 == 0) v = ~v;  // negatives too
    values.push_back(v);
    AppendVarint(stream, v);
  }
  size_t pos = 0;
  // The values lie back to back with no separators, so a read that consumed one byte too many or
  // too few would spoil those after it.
  for (uint64_t v : values) {
    auto back = ReadVarint(Span(stream), pos);
    ASSERT_TRUE(back.has_value());
    EXPECT_EQ(*back, v);
  }
  EXPECT_EQ(pos, stream.size());
}

TEST(MumbleVarint, RefusesTruncatedAndNestedInput) {
  // Each multi-byte form appears with at least one byte missing. The last entry is a negative
  // prefix inside another, refused although no byte is missing.
  const std::string bad[] = {
      "",
      Bytes({0x80}),
      Bytes({0xC0, 0x01}),
      Bytes({0xE0, 0, 0}),
      Bytes({0xF0, 1, 2, 3}),
      Bytes({0xF4, 0, 0, 0, 0, 0, 0, 0}),
      Bytes({0xF8}),
      Bytes({0xF8, 0xF8, 0x01}),
  };
  for (const auto& b : bad) {
    size_t pos = 0;
    EXPECT_FALSE(ReadVarint(Span(b), pos).has_value()) << testing::PrintToString(b);
    // A failed read leaves the position untouched, so the caller does not lose its place.
    EXPECT_EQ(pos, 0u);
  }
}

// ---- control framing -------------------------------------------------------------------------------

TEST(MumbleFraming, HeaderIsKindThenLengthBigEndian) {
  EXPECT_EQ(EncodeFrame(3, "abc"), Bytes({0, 3, 0, 0, 0, 3, 'a', 'b', 'c'}));
  EXPECT_EQ(EncodeFrame(0x0102, ""), Bytes({1, 2, 0, 0, 0, 0}));
}

// The audio thread builds each voice frame in one reused buffer: the bytes must be those of the
// separate encoders, whatever the buffer held before.
TEST(MumbleFraming, AVoiceFrameBuiltInPlaceMatchesTheEncoders) {
  OpusPacket p;
  p.sequence = 1ULL << 20;
  p.opus = std::string(300, 'v');  // a length past one varint byte
  p.terminator = true;
  std::string buf(70, 'x');
  buf.clear();
  // The payload length is unknown until the packet has been appended, so the frame is opened first
  // and EndFrame completes it using the returned position.
  const size_t at = BeginFrame(buf, 1);
  AppendOutgoingOpus(buf, p);
  EndFrame(buf, at);
  EXPECT_EQ(buf, EncodeFrame(1, EncodeOutgoingOpus(p)));
  // With bytes already in the buffer, the length must be counted from the frame's own start, and
  // the earlier bytes must stay as they were.
  std::string after = "prefix";
  const size_t second = BeginFrame(after, 1);
  AppendOutgoingOpus(after, p);
  EndFrame(after, second);
  EXPECT_EQ(after, "prefix" + buf);
}

TEST(MumbleFraming, DecodesFramesFedByteByByte) {
  // An empty payload must still come out as a frame, and 70000 (0x11170) needs more than the lower
  // two length bytes.
  std::string stream = EncodeFrame(9, "first") + EncodeFrame(1, "") + EncodeFrame(7, std::string(70000, 'x'));
  FrameDecoder d;
  std::vector<Frame> frames;
  for (char c : stream) {
    d.Feed(std::string_view(&c, 1));
    while (auto f = d.Next()) frames.push_back(*f);
  }
  ASSERT_EQ(frames.size(), 3u);
  EXPECT_EQ(frames[0].kind, 9);
  EXPECT_EQ(frames[0].payload, "first");
  EXPECT_EQ(frames[1].kind, 1);
  EXPECT_EQ(frames[1].payload, "");
  EXPECT_EQ(frames[2].payload.size(), 70000u);
  EXPECT_EQ(d.buffered(), 0u);
  EXPECT_FALSE(d.failed());
}

TEST(MumbleFraming, AnOversizedLengthFailsTheStreamForGood) {
  FrameDecoder d(1024);
  d.Feed(EncodeFrame(3, "ok"));
  // The good frame fed earlier must still come out; the failure shows only when Next reaches this
  // header. With the length unusable there is no way to find the next frame boundary, so later
  // input is refused too.
  d.Feed(Bytes({0, 3, 0x7F, 0xFF, 0xFF, 0xFF}));  // 2 GiB announced
  d.Feed(EncodeFrame(3, "after"));
  auto first = d.Next();
  ASSERT_TRUE(first.has_value());
  EXPECT_EQ(first->payload, "ok");
  EXPECT_FALSE(d.Next().has_value());
  EXPECT_TRUE(d.failed());
  d.Feed(EncodeFrame(3, "more"));
  EXPECT_FALSE(d.Next().has_value());
}

TEST(MumbleFraming, RandomBytesNeverCrashTheDecoder) {
  std::mt19937 rng(11);
  for (int round = 0; round < 200; ++round) {
    FrameDecoder d(4096);
    std::string junk(rng() % 20000, '\0');
    for (auto& c : junk) c = static_cast<char>(rng());
    d.Feed(junk);
    size_t total = 0;
    while (auto f = d.Next()) total += f->payload.size() + kFrameHeaderSize;
    // Each frame returned must be covered by bytes really fed, header included; a higher total
    // would mean that bytes were used twice or made up.
    EXPECT_LE(total, junk.size());
  }
}

// ---- voice packets ---------------------------------------------------------------------------------

TEST(MumbleVoicePacket, OutgoingOpusRoundTrips) {
  // The sequences cross varint sizes: 126 takes one byte, 128 two, 1 << 20 three and 1 << 40 nine.
  for (uint64_t seq : {0ULL, 2ULL, 126ULL, 128ULL, 1ULL << 20, 1ULL << 40}) {
    for (bool last : {false, true}) {
      OpusPacket p;
      p.sequence = seq;
      p.opus = std::string(61, 'o');
      p.terminator = last;
      std::string wire = EncodeOutgoingOpus(p);
      EXPECT_EQ(static_cast<uint8_t>(wire[0]), 0x80);  // Opus, normal talking
      auto back = DecodeOutgoingOpus(wire);
      ASSERT_TRUE(back.has_value());
      EXPECT_EQ(back->sequence, seq);
      EXPECT_EQ(back->opus, p.opus);
      EXPECT_EQ(back->terminator, last);
    }
  }
}

TEST(MumbleVoicePacket, IncomingOpusCarriesTheSender) {
  OpusPacket p;
  p.session = 4242;
  p.sequence = 300;
  p.target = 2;
  p.opus = "\x01\x02\x03";
  p.terminator = true;
  // Worked through: 0x82 is type 4 in the top three bits and target 2 in the low five. Session
  // 4242 = 0x1092 becomes 90 92, and sequence 300 = 0x12C becomes 81 2C. The length 3 with bit 13
  // set is 0x2003, written A0 03.
  std::string wire = EncodeIncomingOpus(p);
  // Header, session, sequence, then the length with bit 13 set for the end of transmission.
  EXPECT_EQ(wire, Bytes({0x82, 0x90, 0x92, 0x81, 0x2C, 0xA0, 0x03, 1, 2, 3}));
  auto back = DecodeIncomingOpus(wire);
  ASSERT_TRUE(back.has_value());
  EXPECT_EQ(back->session, 4242u);
  EXPECT_EQ(back->sequence, 300u);
  EXPECT_EQ(back->target, 2);
  EXPECT_EQ(back->opus, p.opus);
  EXPECT_TRUE(back->terminator);
  // Positional data after the frame is ignored.
  auto with_position = DecodeIncomingOpus(wire + std::string(12, '\0'));
  ASSERT_TRUE(with_position.has_value());
  EXPECT_EQ(with_position->opus, p.opus);
}

TEST(MumbleVoicePacket, MalformedPacketsAreRefused) {
  OpusPacket p;
  p.session = 5;
  p.sequence = 10;
  p.opus = std::string(40, 'x');
  std::string good = EncodeIncomingOpus(p);
  // The cut packets end after the header byte, before the length, and one byte short of the audio,
  // so each stage of the decoder meets missing input.
  const std::string bad[] = {
      "",
      good.substr(0, 1),
      good.substr(0, 3),
      good.substr(0, good.size() - 1),                          // frame shorter than its length says
      Bytes({0x80, 0x05, 0x0A, 0xF4, 0, 0, 0, 0, 0, 0, 0, 1}),  // length header beyond 16 bits
      EncodePing(77),
      Bytes({0x40, 0x01, 0x02, 0x03}),  // Speex
  };
  for (const auto& b : bad) EXPECT_FALSE(DecodeIncomingOpus(b).has_value()) << testing::PrintToString(b);
}

TEST(MumbleVoicePacket, PingRoundTripsAndTypesAreRead) {
  auto back = DecodePing(EncodePing(123456789));
  ASSERT_TRUE(back.has_value());
  EXPECT_EQ(*back, 123456789u);
  EXPECT_EQ(TypeOf(EncodePing(1)), PacketType::kPing);
  EXPECT_EQ(TypeOf(EncodeOutgoingOpus({})), PacketType::kOpus);
  // The top three bits of 0xE0 are 7, which is not a known packet type, so there is no value
  // rather than a default.
  EXPECT_FALSE(TypeOf(Bytes({0xE0})).has_value());
  EXPECT_FALSE(DecodePing(EncodeOutgoingOpus({})).has_value());
}

}  // namespace

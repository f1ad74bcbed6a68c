/*
 * Codes 960-sample frames to Opus packets and back, with codec state carried from call to call, so
 * one object serves one stream in order and Reset cuts its link to the past. Encoding reports
 * errors by throwing. Decoding instead fills the whole frame whatever arrives, with sound,
 * concealment or silence, so the mixer has samples to use.
 */
#include "platform/voice/opus_codec.h"

#include <opus/opus.h>

#include <algorithm>
#include <stdexcept>

#include "platform/audio/format.h"

namespace voice {

namespace {
// The largest packet Opus may produce for one frame; far above what 24 kbit/s needs.
constexpr int kMaxPacket = 1275;
}  // namespace

OpusFrameEncoder::OpusFrameEncoder(const OpusSettings& settings) : settings_(settings) {
  int err = 0;
  enc_ = opus_encoder_create(audio::kSampleRate, audio::kChannels, OPUS_APPLICATION_VOIP, &err);
  if (err != OPUS_OK || !enc_) throw std::runtime_error(std::string("opus encoder: ") + opus_strerror(err));
  opus_encoder_ctl(enc_, OPUS_SET_BITRATE(settings_.bitrate));
  opus_encoder_ctl(enc_, OPUS_SET_COMPLEXITY(settings_.complexity));
  opus_encoder_ctl(enc_, OPUS_SET_VBR(1));
  opus_encoder_ctl(enc_, OPUS_SET_SIGNAL(OPUS_SIGNAL_VOICE));
}

OpusFrameEncoder::~OpusFrameEncoder() {
  if (enc_) opus_encoder_destroy(enc_);
}

std::string OpusFrameEncoder::Encode(std::span<const int16_t> frame) {
  std::string out;
  EncodeInto(frame, out);
  return out;
}

void OpusFrameEncoder::EncodeInto(std::span<const int16_t> frame, std::string& out) {
  // Opus would also accept other lengths, such as 480 samples for 10 ms; this check holds every
  // packet to one 20 ms frame.
  if (frame.size() != audio::kFrameSamples) throw std::invalid_argument("opus encoder: wrong frame size");
  // Room for the largest packet, cut to the real length below: at 24 kbit/s a frame averages 24000
  // * 0.02 / 8 = 60 bytes.
  out.resize(kMaxPacket);
  int n = opus_encode(enc_, frame.data(), static_cast<int>(frame.size()),
                      reinterpret_cast<unsigned char*>(out.data()), kMaxPacket);
  if (n < 0) {
    out.clear();
    throw std::runtime_error(std::string("opus encode: ") + opus_strerror(n));
  }
  out.resize(static_cast<size_t>(n));
}

void OpusFrameEncoder::Reset() { opus_encoder_ctl(enc_, OPUS_RESET_STATE); }

OpusFrameDecoder::OpusFrameDecoder() {
  int err = 0;
  dec_ = opus_decoder_create(audio::kSampleRate, audio::kChannels, &err);
  if (err != OPUS_OK || !dec_) throw std::runtime_error(std::string("opus decoder: ") + opus_strerror(err));
}

OpusFrameDecoder::~OpusFrameDecoder() {
  if (dec_) opus_decoder_destroy(dec_);
}

bool OpusFrameDecoder::Decode(std::string_view packet, std::span<int16_t> frame) {
  if (packet.empty()) {
    Conceal(frame);
    return true;
  }
  // The frame's size is the room offered: a packet holding more samples makes Opus return an error
  // and ends in concealment.
  int n =
      opus_decode(dec_, reinterpret_cast<const unsigned char*>(packet.data()),
                  static_cast<opus_int32>(packet.size()), frame.data(), static_cast<int>(frame.size()), 0);
  if (n < 0) {
    Conceal(frame);
    return false;
  }
  // A packet shorter than a frame (another client's 10 ms frames) leaves the rest silent.
  if (static_cast<size_t>(n) < frame.size()) std::fill(frame.begin() + n, frame.end(), 0);
  return true;
}

void OpusFrameDecoder::Conceal(std::span<int16_t> frame) {
  // A null packet makes Opus extrapolate from what it decoded before. On an error n becomes 0, so
  // the fill silences the whole frame.
  int n = opus_decode(dec_, nullptr, 0, frame.data(), static_cast<int>(frame.size()), 0);
  if (n < 0) n = 0;
  if (static_cast<size_t>(n) < frame.size()) std::fill(frame.begin() + n, frame.end(), 0);
}

void OpusFrameDecoder::Reset() { opus_decoder_ctl(dec_, OPUS_RESET_STATE); }

}  // namespace voice

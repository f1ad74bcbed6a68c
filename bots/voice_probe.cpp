/*
 * Writes what two voice connections receive as JSON lines, and can hold their microphone or
 * speaker open. Both classes register with the engine as sources and do their per-frame work in
 * collect, leaving the descriptors and the wait time alone. The recorder's callbacks pass each
 * payload to Record, which decodes it, and Write adds the room's state as the store has it at that
 * moment. Both take themselves off the engine in their destructors, so the services must outlive
 * them.
 */
#include "bots/voice_probe.h"

#include <chrono>
#include <iterator>
#include <nlohmann/json.hpp>
#include <stdexcept>

#include "foundation/format/store_keys.h"
#include "platform/audio/headless.h"
#include "platform/voice/message_kinds.h"
#include "platform/voice/voice_packet.h"
#include "services/client_services.h"

namespace bots {

namespace keys = foundation::keys;
using voice::mumble::MessageKind;

namespace {

// Wall time rather than engine time, so lines from separate recorders on one machine can be put in
// order.
double WallSeconds() {
  return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
}

// Field names of the kinds a leak check reads; any other field (the server may send more than this
// client parses) is kept as "f<number>".
const char* FieldName(MessageKind kind, uint32_t field) {
  // Each table is indexed by protobuf field number. Numbers start at 1, so slot 0 is null, and a
  // null result makes the caller fall back to the "f" name.
  static const char* user_state[] = {nullptr, "session", "actor", "name", "user_id", "channel_id", "mute",
                                     "deaf", "suppress", "self_mute", "self_deaf"};
  static const char* channel_state[] = {nullptr, "channel_id", "parent", "name"};
  static const char* user_remove[] = {nullptr, "session", "actor", "reason", "ban"};
  static const char* denied[] = {nullptr, "permission", "channel_id", "session", "reason", "type", "name"};
  switch (kind) {
    case MessageKind::kUserState:
      return field < std::size(user_state) ? user_state[field] : nullptr;
    case MessageKind::kChannelState:
      return field < std::size(channel_state) ? channel_state[field] : nullptr;
    case MessageKind::kUserRemove:
      return field < std::size(user_remove) ? user_remove[field] : nullptr;
    case MessageKind::kPermissionDenied:
      return field < std::size(denied) ? denied[field] : nullptr;
    case MessageKind::kChannelRemove:
    case MessageKind::kServerSync:
      return field == 1 ? (kind == MessageKind::kServerSync ? "session" : "channel_id") : nullptr;
    default:
      return nullptr;
  }
}

// Any protobuf message read from the wire format alone, every field kept (the client's own messages
// are the lite runtime, without reflection): numbers as numbers, byte strings as text. Null when
// malformed.
nlohmann::json WireJson(uint16_t kind, const std::string& payload) {
  nlohmann::json out = nlohmann::json::object();
  size_t i = 0;
  // Reads a base-128 varint, lowest seven bits first, and moves i past it: bytes AC 02 give 0x2C +
  // (2 << 7) = 300. It fails when the payload ends early or when ten bytes in a row carry the
  // continuation bit.
  auto varint = [&](uint64_t& v) {
    v = 0;
    for (int shift = 0; shift < 64 && i < payload.size(); shift += 7) {
      uint8_t b = static_cast<uint8_t>(payload[i++]);
      v |= static_cast<uint64_t>(b & 0x7f) << shift;
      if (!(b & 0x80)) return true;
    }
    return false;
  };
  while (i < payload.size()) {
    uint64_t key = 0;
    if (!varint(key)) return nullptr;
    // The low three bits of the key are the wire type and the rest is the field number: 0x1A is
    // field 3, type 2.
    uint32_t field = static_cast<uint32_t>(key >> 3);
    nlohmann::json value;
    switch (key & 7) {
      case 0: {
        uint64_t v = 0;
        if (!varint(v)) return nullptr;
        value = v;
        break;
      }
      case 1:
        if (i + 8 > payload.size()) return nullptr;
        value = "fixed64:" + std::to_string(i);
        i += 8;
        break;
      case 2: {
        uint64_t n = 0;
        // n comes from the wire, so it is compared with the bytes left; i + n could wrap around,
        // while i never passes the payload's size.
        if (!varint(n) || n > payload.size() - i) return nullptr;
        value = payload.substr(i, n);
        i += n;
        break;
      }
      case 5: {
        if (i + 4 > payload.size()) return nullptr;
        uint32_t v = 0;
        // The bytes are little-endian: 01 02 00 00 gives 513. A float field would show up here as
        // its raw bits.
        for (int k = 0; k < 4; ++k) v |= static_cast<uint32_t>(static_cast<uint8_t>(payload[i + k])) << (8 * k);
        value = v;
        i += 4;
        break;
      }
      default:
        return nullptr;
    }
    const char* name = FieldName(static_cast<MessageKind>(kind), field);
    std::string k = name ? name : "f" + std::to_string(field);
    // A repeated field becomes an array at its second value: 5, then [5,7], then [5,7,9]. Sent
    // once, it stays a bare value, so a reader must accept both forms.
    if (out.contains(k)) {
      if (!out[k].is_array()) out[k] = nlohmann::json::array({out[k]});
      out[k].push_back(value);
    } else {
      out[k] = value;
    }
  }
  return out;
}

}  // namespace

VoiceRecorder::VoiceRecorder(services::ClientServices& services, const std::string& path)
    : services_(services), out_(path, std::ios::trunc) {
  // Checked before the callbacks are set: a throw here skips the destructor, which would leave
  // them pointing at a dead recorder.
  if (!out_) throw std::runtime_error("cannot write the voice record " + path);
  services_.voice.on_control_message = [this](uint16_t kind, const std::string& payload) {
    Record("day", kind, payload);
  };
  services_.night_voice.on_control_message = [this](uint16_t kind, const std::string& payload) {
    Record("night", kind, payload);
  };
  services_.voice.TapVoicePackets(true);
  services_.night_voice.TapVoicePackets(true);
  services_.engine.AddSource(this);
}

void VoiceRecorder::collect(std::vector<pollfd>&, double&) {
  auto& store = services_.store;
  // The speaker is part of the key, so a new speaker within the same step also gets a line. The
  // key always holds its bars and so differs from the empty moment_, which makes the first frame
  // write one too.
  std::string moment = store.GetString(keys::kStep) + "|" + store.GetString(keys::kChecksum) + "|" +
                       std::to_string(store.GetInt(keys::kSpeakerID)) + "|" +
                       std::to_string(store.GetInt(keys::kIsSpeaker));
  if (moment == moment_) return;
  moment_ = moment;
  Write("room", "_step", nullptr);
}

VoiceRecorder::~VoiceRecorder() {
  services_.engine.RemoveSource(this);
  services_.voice.TapVoicePackets(false);
  services_.night_voice.TapVoicePackets(false);
  // The callbacks capture this, so they must be gone before the stream they write to is.
  services_.voice.on_control_message = nullptr;
  services_.night_voice.on_control_message = nullptr;
}

void VoiceRecorder::Record(const char* connection, uint16_t kind, const std::string& payload) {
  if (static_cast<MessageKind>(kind) == MessageKind::kPing) return;  // the connection's own keepalive
  // Tunnelled voice is a raw packet, not a protobuf message, so it must not reach WireJson. The
  // audio itself is not written.
  if (static_cast<MessageKind>(kind) == MessageKind::kUDPTunnel) {
    auto p = voice::mumble::DecodeIncomingOpus(payload);
    if (!p) return;  // UDP pings through the tunnel
    Write(connection, "UDPTunnel",
          {{"session", p->session}, {"sequence", p->sequence}, {"terminator", p->terminator}});
  } else {
    Write(connection, std::string(voice::mumble::KindName(kind)), WireJson(kind, payload));
  }
}

void VoiceRecorder::Write(const std::string& connection, const std::string& kind, const nlohmann::json& message) {
  auto& store = services_.store;
  // Any connection but "night", including the "room" of the step lines, takes its identity from
  // the room's voice service.
  voice::MumbleService& service = connection == "night" ? services_.night_voice : services_.voice;
  nlohmann::json line = {
      {"t", WallSeconds()},
      {"conn", connection},
      {"kind", kind},
      {"self", service.player_id()},
      {"name", service.signed_in_name()},
      {"step", store.GetString(keys::kStep)},
      {"speaker", store.GetInt(keys::kSpeakerID)},
      {"seat", store.GetInt(keys::kCurrentPlayer)},
      {"side", store.GetString(keys::kSide)},
      {"speaking", store.GetInt(keys::kIsSpeaker)},
      {"m", message},
  };
  // Byte strings off the wire may not be valid UTF-8, on which dump throws by default; replace
  // substitutes the bad bytes. The indent of -1 keeps the record on one line.
  out_ << line.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) << "\n";
  // Flushed line by line, so a bot that is killed still leaves its record up to that point.
  out_.flush();
}

ForcedOpenVoice::ForcedOpenVoice(services::ClientServices& services, bool microphone, bool speaker)
    : services_(services), microphone_(microphone), speaker_(speaker) {
  services_.engine.AddSource(this);
}

ForcedOpenVoice::~ForcedOpenVoice() { services_.engine.RemoveSource(this); }

void ForcedOpenVoice::collect(std::vector<pollfd>&, double&) {
  // It talks all the time, not only on its turns.
  if (microphone_)
    if (auto* mic = dynamic_cast<audio::HeadlessSource*>(services_.microphone.get())) mic->SetTone(523, 8000);
  // Repeated each frame, since a later mute by the room would otherwise hold. A side whose flag is
  // off stays as the room set it.
  for (voice::MumbleService* s : {&services_.voice, &services_.night_voice}) {
    if (microphone_) {
      s->MuteInput(false);
      s->SetTransmissionMode("", voice::TransmissionMode::kContinuous);  // no voice detection to pass
    }
    if (speaker_) s->MuteOutput(false);
  }
}

}  // namespace bots

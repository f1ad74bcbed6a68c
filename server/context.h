// What every service shares: settings, the database, the outgoing room events, the key that signs
// account tokens for the broker, and the SMS outbox.
#pragma once

#include <string>

#include "server/config.h"
#include "server/database.h"
#include "server/event_queue.h"
#include "server/sms_outbox.h"
#include "server/voice_gate/voice_gate.h"

namespace server {

struct Context {
  Config config;
  Database* db = nullptr;
  EventQueue* events = nullptr;
  std::string broker_token_key;  // never logged
  SmsOutbox* outbox = nullptr;
  // The voice server's gate; one that changes nothing when no voice control is configured.
  voice_gate::VoiceGate* voice_gate = &voice_gate::NoVoiceGate::Instance();

  // Absolute address of something stored relative to the server ("static/...").
  std::string Url(const std::string& relative) const { return config.PublicBase() + relative; }
  // A wait of `seconds` at this run's time scale.
  double Scaled(double seconds) const { return seconds / config.time_scale; }
};

}  // namespace server

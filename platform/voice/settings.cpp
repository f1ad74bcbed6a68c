/*
 * Copies the build's voice constants into a Settings; the gate and night-server fields keep their
 * defaults, which leave both off.
 */
#include "platform/voice/settings.h"

#include "mafia/build_settings.h"

namespace voice {

Settings Settings::FromBuild() {
  Settings s;
  s.host = mafia::build::kVoiceHost;
  s.port = mafia::build::kVoicePort;
  s.domain = mafia::build::kVoiceDomain;
  s.issuer = mafia::build::kVoiceIssuer;
  s.token_key = mafia::build::kVoiceTokenKey;
  s.trusted_cert_file = mafia::build::kExtraCaFile;
  return s;
}

}  // namespace voice

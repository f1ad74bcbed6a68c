/*
 * Wraps what the client needs from libmosquitto outside a connection: one-time initialisation,
 * readable error texts, and the split between login refusals that are final and those worth
 * another try.
 */
#include "platform/realtime/mosquitto_library.h"

#include <mosquitto.h>
#include <mqtt_protocol.h>

#include <mutex>

namespace realtime::detail {

void EnsureMosquittoLibrary() {
  static std::once_flag once;
  // Never cleaned up: clients may live until the process ends.
  std::call_once(once, [] { mosquitto_lib_init(); });
}

// Reason codes come from MQTT v5 packets and error codes from library calls, so the two lookups
// are not interchangeable.
const char* ReasonText(int reason_code) { return mosquitto_reason_string(reason_code); }
const char* ErrorText(int mosq_error) { return mosquitto_strerror(mosq_error); }

bool IsLoginRefusal(int reason_code) {
  switch (reason_code) {
    case MQTT_RC_BAD_USERNAME_OR_PASSWORD:
    case MQTT_RC_NOT_AUTHORIZED:
    case MQTT_RC_BANNED:
    case MQTT_RC_CLIENTID_NOT_VALID:
    case MQTT_RC_BAD_AUTHENTICATION_METHOD:
    case MQTT_RC_UNSUPPORTED_PROTOCOL_VERSION:
      return true;
    default:
      return false;
  }
}

}  // namespace realtime::detail

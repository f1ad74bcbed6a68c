// libmosquitto needs one process-wide initialisation before the first client is made.
#pragma once

namespace realtime::detail {

// Safe to call from any thread, any number of times.
void EnsureMosquittoLibrary();

// mosquitto_reason_string / mosquitto_strerror behind one name.
const char* ReasonText(int reason_code);
const char* ErrorText(int mosq_error);

// MQTT v5 CONNACK reasons that mean the credentials or the account are refused for good.
bool IsLoginRefusal(int reason_code);

}  // namespace realtime::detail

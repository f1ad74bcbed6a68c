// mosquitto auth plugin of the room channels: accounts log in with a token the game server signed for
// their user name (see broker_token.h), and what each account may publish and read follows from its
// user name alone, so the broker keeps nothing per account and a login costs the same however many
// accounts exist. Only presence may be retained, and client payloads are capped here.
//
// User names that are not account ids (the game server's, the administrating user) are left to the
// next plugin (dynamic security), as is a password this plugin did not sign.
//
// Options (mosquitto.conf, after the plugin line):
//   plugin_opt_key_file PATH            hex key, shared with the game server (required)
//   plugin_opt_max_payload BYTES        largest message an account may publish (default 16384)
//   plugin_opt_max_presence_payload B   largest presence message (default 1024)
#include <mosquitto.h>
#include <mosquitto_broker.h>
#include <mosquitto_plugin.h>
#include <openssl/crypto.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <new>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "platform/realtime/broker_token.h"

namespace {

struct Settings {
  std::string key;
  uint32_t max_payload = 16384;
  uint32_t max_presence_payload = 1024;
  mosquitto_plugin_id_t* id = nullptr;
};

bool IsAccountName(const char* name) {
  if (!name || !*name) return false;
  size_t n = std::strlen(name);
  if (n > 20) return false;
  for (size_t i = 0; i < n; ++i)
    if (name[i] < '0' || name[i] > '9') return false;
  return true;
}

std::vector<std::string_view> Levels(std::string_view text) {
  std::vector<std::string_view> out;
  size_t start = 0;
  while (true) {
    size_t slash = text.find('/', start);
    out.push_back(text.substr(start, slash == std::string_view::npos ? std::string_view::npos : slash - start));
    if (slash == std::string_view::npos) return out;
    start = slash + 1;
  }
}

// Whether every topic that `filter` matches is matched by `pattern` ('+' one level, '#' the rest).
// A plain topic is a filter without wildcards, so this also answers "does the pattern match it".
bool Covers(std::string_view pattern, std::string_view filter) {
  auto p = Levels(pattern);
  auto f = Levels(filter);
  for (size_t i = 0; i < p.size(); ++i) {
    if (p[i] == "#") return true;
    if (i >= f.size()) return false;
    if (f[i] == "#") return false;  // the filter reaches further than the pattern allows
    if (p[i] == "+") continue;
    if (f[i] == "+" || p[i] != f[i]) return false;
  }
  return p.size() == f.size();
}

bool CoveredByAny(std::initializer_list<std::string> patterns, std::string_view filter) {
  for (const auto& pattern : patterns)
    if (Covers(pattern, filter)) return true;
  return false;
}

int OnBasicAuth(int, void* event_data, void* userdata) {
  auto* settings = static_cast<Settings*>(userdata);
  auto* event = static_cast<mosquitto_evt_basic_auth*>(event_data);
  if (!IsAccountName(event->username) || !event->password) return MOSQ_ERR_PLUGIN_DEFER;
  return realtime::broker_token::Verify(settings->key, event->username, event->password) ? MOSQ_ERR_SUCCESS
                                                                                          : MOSQ_ERR_PLUGIN_DEFER;
}

int OnAclCheck(int, void* event_data, void* userdata) {
  auto* settings = static_cast<Settings*>(userdata);
  auto* event = static_cast<mosquitto_evt_acl_check*>(event_data);
  const char* user = mosquitto_client_username(event->client);
  if (!IsAccountName(user)) return MOSQ_ERR_PLUGIN_DEFER;
  if (!event->topic) return MOSQ_ERR_ACL_DENIED;
  const std::string u = user;
  const std::string_view topic = event->topic;
  switch (event->access) {
    case MOSQ_ACL_WRITE: {
      if (Covers("rooms/+/presence/" + u, topic))
        return event->payloadlen <= settings->max_presence_payload ? MOSQ_ERR_SUCCESS : MOSQ_ERR_ACL_DENIED;
      // Everything else an account sends is live: retained copies would be replayed to every later
      // subscriber and pile up on the broker.
      if (Covers("rooms/+/from/" + u + "/#", topic))
        return !event->retain && event->payloadlen <= settings->max_payload ? MOSQ_ERR_SUCCESS
                                                                            : MOSQ_ERR_ACL_DENIED;
      return MOSQ_ERR_ACL_DENIED;
    }
    case MOSQ_ACL_READ:
    case MOSQ_ACL_SUBSCRIBE:
      return CoveredByAny({"rooms/+/to/" + u + "/#", "rooms/+/from/+/activities", "rooms/+/presence/+",
                           "push/" + u, "push/all"},
                          topic)
                 ? MOSQ_ERR_SUCCESS
                 : MOSQ_ERR_ACL_DENIED;
    case MOSQ_ACL_UNSUBSCRIBE:
      return MOSQ_ERR_SUCCESS;
    default:
      return MOSQ_ERR_ACL_DENIED;
  }
}

bool ParseSize(const char* text, uint32_t* out) {
  char* end = nullptr;
  unsigned long value = std::strtoul(text, &end, 10);
  if (!end || *end != '\0' || value == 0 || value > 268435455UL) return false;
  *out = static_cast<uint32_t>(value);
  return true;
}

}  // namespace

extern "C" {

int mosquitto_plugin_version(int supported_version_count, const int* supported_versions) {
  for (int i = 0; i < supported_version_count; ++i)
    if (supported_versions[i] == 5) return 5;
  return -1;
}

int mosquitto_plugin_init(mosquitto_plugin_id_t* identifier, void** userdata, struct mosquitto_opt* options,
                          int option_count) {
  auto* settings = new (std::nothrow) Settings;
  if (!settings) return MOSQ_ERR_NOMEM;
  settings->id = identifier;
  std::string key_file;
  for (int i = 0; i < option_count; ++i) {
    std::string_view name = options[i].key;
    bool ok = true;
    if (name == "key_file")
      key_file = options[i].value;
    else if (name == "max_payload")
      ok = ParseSize(options[i].value, &settings->max_payload);
    else if (name == "max_presence_payload")
      ok = ParseSize(options[i].value, &settings->max_presence_payload);
    if (!ok) {
      mosquitto_log_printf(MOSQ_LOG_ERR, "mafia broker auth: bad value for %s", options[i].key);
      delete settings;
      return MOSQ_ERR_INVAL;
    }
  }
  std::ifstream in(key_file);
  std::stringstream text;
  text << in.rdbuf();
  auto key = realtime::broker_token::KeyFromHex(text.str());
  if (key_file.empty() || !in || !key) {
    // Without the key no account could log in: refuse to start rather than run half configured.
    mosquitto_log_printf(MOSQ_LOG_ERR, "mafia broker auth: no usable key in plugin_opt_key_file \"%s\"",
                         key_file.c_str());
    delete settings;
    return MOSQ_ERR_INVAL;
  }
  settings->key = std::move(*key);
  if (mosquitto_callback_register(identifier, MOSQ_EVT_BASIC_AUTH, OnBasicAuth, nullptr, settings) != MOSQ_ERR_SUCCESS ||
      mosquitto_callback_register(identifier, MOSQ_EVT_ACL_CHECK, OnAclCheck, nullptr, settings) != MOSQ_ERR_SUCCESS) {
    delete settings;
    return MOSQ_ERR_UNKNOWN;
  }
  *userdata = settings;
  mosquitto_log_printf(MOSQ_LOG_INFO, "mafia broker auth: accounts by signed token (payloads up to %u bytes)",
                       settings->max_payload);
  return MOSQ_ERR_SUCCESS;
}

int mosquitto_plugin_cleanup(void* userdata, struct mosquitto_opt*, int) {
  auto* settings = static_cast<Settings*>(userdata);
  if (!settings) return MOSQ_ERR_SUCCESS;
  mosquitto_callback_unregister(settings->id, MOSQ_EVT_BASIC_AUTH, OnBasicAuth, nullptr);
  mosquitto_callback_unregister(settings->id, MOSQ_EVT_ACL_CHECK, OnAclCheck, nullptr);
  OPENSSL_cleanse(settings->key.data(), settings->key.size());
  delete settings;
  return MOSQ_ERR_SUCCESS;
}

}  // extern "C"

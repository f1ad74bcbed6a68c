/*
 * Turns account changes into JSON commands for the broker's security plugin and waits for the
 * matching answers. A public call validates its input, takes the call mutex and hands its commands
 * to Run, which has Ensure open the connection on first use. Answers come in on the network
 * thread, which files them in the shared Reply under their correlation id and wakes the waiting
 * caller. Every network step has its own timeout, so a call can last several times that long.
 */
#include "platform/realtime/broker_admin.h"

#include <chrono>
#include <condition_variable>
#include <map>
#include <nlohmann/json.hpp>
#include <random>

#include "platform/realtime/threaded_connection.h"
#include "platform/realtime/topics.h"

namespace realtime {

namespace {
constexpr double kTimeoutSeconds = 5.0;
constexpr const char* kCommandTopic = "$CONTROL/dynamic-security/v1";
constexpr const char* kResponseTopic = "$CONTROL/dynamic-security/v1/response";

using nlohmann::json;

void SetError(std::string* error, std::string text) {
  if (error) *error = std::move(text);
}

// Twenty digits are enough for the largest unsigned 64-bit number. Digits alone also keep '/', '+'
// and '#' out of the topic patterns built from the id.
bool IsAccountId(const std::string& username) {
  if (username.empty() || username.size() > 20) return false;
  for (char c : username)
    if (c < '0' || c > '9') return false;
  return true;
}

// The generator is shared by every BrokerAdmin in the process, whose own call mutexes don't
// exclude each other, hence the separate lock.
std::string Nonce() {
  static std::mutex mutex;
  static std::mt19937_64 rng{std::random_device{}()};
  std::lock_guard lock(mutex);
  return std::to_string(rng());
}

json Acl(const char* type, const std::string& topic) {
  return {{"acltype", type}, {"topic", topic}, {"allow", true}};
}

// The account's own topics; those shared by all accounts are in the shared role.
json AccountAcls(const std::string& id) {
  json acls = json::array();
  acls.push_back(Acl("publishClientSend", "rooms/+/from/" + id + "/#"));
  acls.push_back(Acl("publishClientSend", topics::Presence("+", id)));
  // Reading takes two grants: one lets the client subscribe to the pattern, the other lets the
  // broker deliver messages to it.
  for (const std::string& topic : {topics::ServerToClientFilter("+", id), topics::PushForClient(id)}) {
    acls.push_back(Acl("subscribePattern", topic));
    acls.push_back(Acl("publishClientReceive", topic));
  }
  return acls;
}
}  // namespace

// Answers of the plugin, keyed by the correlation data each command carried. Shared with the
// connection's handler, which runs on the network thread.
struct BrokerAdmin::Reply {
  std::mutex mutex;
  std::condition_variable arrived;
  std::map<std::string, std::string> errors;  // correlation -> error text ("" = success)
};

BrokerAdmin::BrokerAdmin(BrokerEndpoint admin)
    : endpoint_(std::move(admin)), reply_(std::make_shared<Reply>()) {}

BrokerAdmin::~BrokerAdmin() = default;

std::string BrokerAdmin::AccountRole(const std::string& username) { return "account-" + username; }

bool BrokerAdmin::Ensure(std::string* error) {
  if (connection_) {
    // After a drop the network thread reconnects and subscribes again by itself.
    return connection_->connected() || connection_->Connect(error, kTimeoutSeconds);
  }
  auto connection = std::make_unique<detail::ThreadedConnection>(endpoint_, "mafia-admin");
  // The handler holds the answers weakly, so one that runs after the BrokerAdmin is gone returns
  // without touching anything.
  std::weak_ptr<Reply> weak = reply_;
  // Every admin connection sees every answer; only those carrying our correlation data are kept.
  auto on_response = [weak](const std::string&, const std::string& payload) {
    auto reply = weak.lock();
    if (!reply) return;
    // With exceptions turned off, malformed text yields a discarded value, which fails the
    // is_object test below instead of throwing on the network thread.
    json doc = json::parse(payload, nullptr, false);
    if (!doc.is_object() || !doc.contains("responses") || !doc["responses"].is_array()) return;
    std::lock_guard lock(reply->mutex);
    for (auto& r : doc["responses"]) {
      if (!r.is_object() || !r.contains("correlationData") || !r["correlationData"].is_string()) continue;
      auto err = r.find("error");
      // An answer without an error text is stored as "", so a key's presence means answered and an
      // empty value means success.
      reply->errors[r["correlationData"].get<std::string>()] =
          err != r.end() && err->is_string() ? err->get<std::string>() : "";
    }
    reply->arrived.notify_all();
  };
  // The member is set after both steps succeed; a failed attempt drops the local connection and
  // the next call starts afresh. Subscribing before any command is published keeps the first
  // answer from being missed.
  if (!connection->Connect(error, kTimeoutSeconds)) return false;
  if (!connection->Subscribe(kResponseTopic, on_response, true, error, kTimeoutSeconds)) return false;
  connection_ = std::move(connection);
  return true;
}

bool BrokerAdmin::Run(std::vector<std::string> commands_json, std::vector<std::string>* errors,
                      std::string* error) {
  if (!Ensure(error)) return false;
  std::string nonce = Nonce();
  json commands = json::array();
  std::vector<std::string> ids;
  // With nonce 42, two commands carry "42-0" and "42-1", which tells them apart from each other
  // and from other administrators' commands. The texts must be valid JSON, since this parse
  // throws; the callers pass dump() output.
  for (size_t i = 0; i < commands_json.size(); ++i) {
    json command = json::parse(commands_json[i]);
    ids.push_back(nonce + "-" + std::to_string(i));
    command["correlationData"] = ids.back();
    commands.push_back(std::move(command));
  }
  json message = {{"commands", commands}};
  if (!connection_->Publish(kCommandTopic, message.dump(), false, error, kTimeoutSeconds)) return false;

  std::unique_lock lock(reply_->mutex);
  auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(kTimeoutSeconds);
  // The condition is tested before sleeping, so answers that arrived between the publish and this
  // lock are still seen. The wait releases the mutex, which the network thread needs to store
  // them.
  bool all = reply_->arrived.wait_until(lock, deadline, [&] {
    for (auto& id : ids)
      if (!reply_->errors.count(id)) return false;
    return true;
  });
  // Even on a timeout there is one entry per command, in order. Entries are erased once read so
  // that the map doesn't grow with each call.
  errors->clear();
  for (auto& id : ids) {
    auto it = reply_->errors.find(id);
    errors->push_back(it == reply_->errors.end() ? "no answer" : it->second);
    if (it != reply_->errors.end()) reply_->errors.erase(it);
  }
  if (!all) SetError(error, "the broker's security plugin did not answer");
  return all;
}

bool BrokerAdmin::SetAccount(const std::string& username, const std::string& password, std::string* error) {
  if (!IsAccountId(username)) {
    SetError(error, "account user names are decimal ids");
    return false;
  }
  if (password.empty() || password.size() > 4096) {
    SetError(error, "an account needs a password of 1 to 4096 bytes");
    return false;
  }
  // Held to the end, so the create and the possible password change below form one unit, and
  // Ensure has one caller at a time.
  std::lock_guard call(call_mutex_);
  std::string role = AccountRole(username);
  json create_role = {{"command", "createRole"}, {"rolename", role}, {"acls", AccountAcls(username)}};
  json create_client = {{"command", "createClient"},
                        {"username", username},
                        {"password", password},
                        {"roles", json::array({{{"rolename", role}}, {{"rolename", kSharedAccountRole}}})}};
  std::vector<std::string> errors;
  // The role goes first because the client refers to it by name.
  if (!Run({create_role.dump(), create_client.dump()}, &errors, error)) return false;
  // An existing role is accepted as it stands; its rules are not rewritten. The match is on the
  // plugin's exact wording, here and in the checks below.
  if (!errors[0].empty() && errors[0] != "Role already exists") {
    SetError(error, "createRole: " + errors[0]);
    return false;
  }
  if (errors[1].empty()) return true;
  if (errors[1] != "Client already exists") {
    SetError(error, "createClient: " + errors[1]);
    return false;
  }
  // Replacing: a new token for an existing account.
  json set_password = {{"command", "setClientPassword"}, {"username", username}, {"password", password}};
  if (!Run({set_password.dump()}, &errors, error)) return false;
  if (!errors[0].empty()) {
    SetError(error, "setClientPassword: " + errors[0]);
    return false;
  }
  return true;
}

bool BrokerAdmin::RemoveAccount(const std::string& username, std::string* error) {
  if (!IsAccountId(username)) {
    SetError(error, "account user names are decimal ids");
    return false;
  }
  std::lock_guard call(call_mutex_);
  json delete_client = {{"command", "deleteClient"}, {"username", username}};
  json delete_role = {{"command", "deleteRole"}, {"rolename", AccountRole(username)}};
  std::vector<std::string> errors;
  if (!Run({delete_client.dump(), delete_role.dump()}, &errors, error)) return false;
  // Missing entries count as removed, so a call that deleted the client but failed on the role can
  // be repeated: the client is then not found and the role is still handled.
  if (!errors[0].empty() && errors[0] != "Client not found") {
    SetError(error, "deleteClient: " + errors[0]);
    return false;
  }
  if (!errors[1].empty() && errors[1] != "Role not found") {
    SetError(error, "deleteRole: " + errors[1]);
    return false;
  }
  return true;
}

}  // namespace realtime

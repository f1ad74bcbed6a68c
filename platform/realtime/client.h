// The realtime messaging client the room and the push registration are written against: a client
// with a connection state, channels by name, named messages, presence and push. The MQTT
// implementation is in mqtt_client.h; everything here is delivered on the engine's main thread.
#pragma once

#include <functional>
#include <memory>
#include <stdexcept>
#include <string>

#include "platform/realtime/presence_codec.h"

namespace Models::Response {
struct General;
}

namespace realtime {

// Thrown for unusable options or names (a bad key, an id or channel name that cannot be a topic level).
class Error : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// In this numeric order.
enum class ConnectionState {
  Initialized = 0,
  Connecting = 1,
  Connected = 2,
  Disconnected = 3,
  Suspended = 4,  // a disconnection that lasted longer than ClientOptions::suspended_after_seconds
  Closing = 5,
  Closed = 6,
  Failed = 7,  // the broker refused the login; no retry follows
};
const char* StateName(ConnectionState state);

struct StateChange {
  ConnectionState previous;
  ConnectionState current;
  std::string reason;  // why, when it is a drop or a failure ("" otherwise); never holds a secret
};

enum class Sender { Server, Client };

struct Message {
  std::string channel;
  std::string name;  // the event name ("states", "activities", ...)
  std::string data;  // the JSON text of a General record; empty when too large to keep
  Sender sender = Sender::Server;
  std::string client_id;  // the publishing client's id for Sender::Client; empty from the server
  // Set when the payload cannot be a record (too large, not UTF-8, not a JSON object): the handler
  // still runs once for the message and decides; the next message is handled as usual.
  std::string decode_error;
  // `data` read into its record once, on arrival, by the same pass that validated it; shared by every
  // handler of the message. Empty when decode_error is set, and in messages made by hand (RecordOf
  // in message_check.h reads those).
  std::shared_ptr<const Models::Response::General> record;
  bool ok() const { return decode_error.empty(); }
};

struct PresenceMessage {
  std::string channel;
  std::string client_id;
  presence::Action action = presence::Action::Enter;  // Leave: cleared, or the member's connection dropped
  std::string data;                                   // "Entered", "Updated"
  std::string decode_error;                           // a presence payload we cannot read
};

struct PushMessage {
  std::string channel;  // "Push" for this device's own messages, "push" for the broadcast topic
  std::string data;
  std::string decode_error;
};

struct Result {
  bool ok = true;
  std::string error;
};
using Completion = std::function<void(const Result&)>;

class Channel {
 public:
  virtual ~Channel() = default;
  virtual const std::string& name() const = 0;

  // Adds a handler for one event name. Handlers survive reconnections: after a drop the client
  // subscribes again by itself and each handler still gets each message once.
  virtual void Subscribe(const std::string& event, std::function<void(const Message&)> handler) = 0;
  // Removes every handler of this channel (events and presence) and stops receiving for it.
  virtual void Unsubscribe() = 0;
  // A named message from this client; `data` is the JSON text of a General record. `done` (may be
  // empty) learns whether the broker took it: refused (not authorised), or not connected.
  virtual void Publish(const std::string& event, const std::string& data, Completion done = nullptr) = 0;

  // Presence: this client's retained member record on the channel. `done` runs whatever the result.
  virtual void PresenceEnter(const std::string& data, Completion done) = 0;
  virtual void PresenceUpdate(const std::string& data, Completion done) = 0;
  // Every presence change of the channel, including the members already present when subscribing.
  virtual void PresenceSubscribe(std::function<void(const PresenceMessage&)> handler) = 0;

  // Push, on the channel named "Push": receive this device's push messages (ActivatePush first).
  virtual void PushSubscribeDevice(Completion done) = 0;
};

class Client {
 public:
  virtual ~Client() = default;

  virtual ConnectionState state() const = 0;
  // The listener is told of every change, in order, from the frame loop. Returns an id for removal.
  virtual int OnStateChange(std::function<void(const StateChange&)> listener) = 0;
  virtual void RemoveStateListener(int id) = 0;

  // The same object for the same name for the life of the client. Throws Error for a name that
  // cannot be a topic level.
  virtual Channel& GetChannel(const std::string& name) = 0;

  // Starts connecting (also after a drop, a close or a failure). While not connected, attempts
  // repeat by themselves until connected, failed or closed.
  virtual void Connect() = 0;
  // Leaves presence, disconnects: Closing, then Closed.
  virtual void Close() = 0;

  // Push for this device: activate, then subscribe the device on the channel "Push" or to a topic
  // ("push", the broadcast topic). Messages go to the push handlers.
  virtual void ActivatePush(Completion done) = 0;
  virtual void PushSubscribeTopic(const std::string& topic, Completion done) = 0;
  virtual void OnPushMessage(std::function<void(const PushMessage&)> handler) = 0;
};

}  // namespace realtime

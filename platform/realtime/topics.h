// The MQTT topic scheme of the room channels. Pure functions, shared by the client, the game server
// and the tests, so both ends always agree on where an event travels.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace realtime::topics {

// rooms/R/to/C/E : event E from the server to client C only.
std::string ServerToClient(std::string_view room, std::string_view client, std::string_view event);
// rooms/R/to/C/# : everything the server sends client C in room R.
std::string ServerToClientFilter(std::string_view room, std::string_view client);
// rooms/R/from/C/E : event E published by client C (clients publish only "activities").
std::string FromClient(std::string_view room, std::string_view client, std::string_view event);
// rooms/R/from/+/E : event E from every client of the room.
std::string FromAnyClientFilter(std::string_view room, std::string_view event);
// rooms/R/presence/C : retained presence of client C.
std::string Presence(std::string_view room, std::string_view client);
std::string PresenceFilter(std::string_view room);
// Channel "Push" maps to push/C; the push topic "push" maps to push/all.
std::string PushForClient(std::string_view client);
std::string PushAll();

enum class Origin { Server, Client, Presence, Push };

struct Parsed {
  Origin origin;
  std::string room;    // empty for push
  std::string client;  // the addressee (server topics), the sender (client and presence topics)
  std::string event;   // empty for presence
};

// Reads a received topic back; nullopt for a topic outside the scheme.
std::optional<Parsed> Parse(std::string_view topic);

// A room channel name or client id is usable as one topic level: non-empty, no '/', '+', '#' or NUL.
bool IsValidLevel(std::string_view level);

}  // namespace realtime::topics

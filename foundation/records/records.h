// The records of the game server's JSON answers and of the room channel's messages. Plain data: each
// member is named exactly like its JSON key, and a new record has every member at its default. Records
// own everything nested in them (values, not shared pointers), so copies never alias.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "foundation/records/date_time.h"

namespace Models::Response {

// A text that may be null.
using Text = std::optional<std::string>;
using OptInt = std::optional<int32_t>;
using OptBool = std::optional<bool>;
using OptFloat = std::optional<float>;
using OptDateTime = std::optional<DateTime>;
// An absent list and an empty one differ: an empty vector is written as [], an absent one is left
// out with its key.
template <class T>
using Array = std::optional<std::vector<T>>;
using IntList = std::optional<std::vector<int32_t>>;
// JSON object with decimal keys; a null value is kept as an entry without text.
using IntTextMap = std::optional<std::map<int32_t, Text>>;

// Both texts are optional, so a missing message stays distinct from an empty one. As with the
// other records, a member added here is read and written only if ForEachField visits it, while the
// defaulted == compares it at once.
struct Error {
  Text code;
  Text message;
  friend bool operator==(const Error&, const Error&) = default;
};

struct Provider {
  Text website;
  Text source;
  friend bool operator==(const Provider&, const Provider&) = default;
};

// The numbers are optional, so a 0 that was sent differs from a key that was not. A JSON true or
// false does not fill them: the reader stores booleans in boolean members alone.
struct Ability {
  OptInt id;
  Text name;
  Text in_game;
  OptInt max_use;
  OptInt usage_per_day;
  OptInt usage_per_night;
  OptInt side;
  OptInt on_night;
  OptInt on_day;
  OptInt on_self;
  OptInt on_godfather;
  OptInt always_usable;
  OptInt usable_after_night;
  OptInt unable_after_night;
  OptInt needs_activator;
  OptInt night_shot_activator;
  OptInt day_shot_activator;
  OptInt day_judgement_activator;
  OptInt inspection_activator;
  OptInt buying_activator;
  OptInt sixsense_activator;
  OptInt independent_shot_activator;
  OptInt independent_killed_activator;
  OptInt independent_exit_activator;
  OptInt minimum_friends_activator;
  OptInt minimum_players_activator;
  OptInt bomb_activator;
  OptInt usable_after;
  OptInt unable_after;
  OptInt unable_after_use_parent;
  OptInt inherit_from_parent;
  OptInt by_admin;
  OptInt parent_id;
  OptInt role_id;
  OptInt status;
  Text description;
  Text icon;
  // Not optional, unlike the dates in Data: a zero DateTime stands for no value and is left out
  // when writing.
  DateTime created_at;
  DateTime updated_at;
  friend bool operator==(const Ability&, const Ability&) = default;
};

struct Role {
  Text name;
  Text in_game;
  Text description;
  Text icon;
  Text side;
  OptInt status;
  // Held by value, so copying a Role copies its whole list of abilities.
  Array<Ability> abilities;
  friend bool operator==(const Role&, const Role&) = default;
};

struct Players {
  Text state;
  Text connection;
  Text avatar;
  Text icon;
  Text name;
  OptInt won_count;
  // One nested object despite the plural; an array under this key is skipped. The role member
  // below is a separate number.
  std::optional<Role> roles;
  OptInt role;
  Text role_name;
  OptInt id;
  OptInt uid;
  // A plain bool reads as false when the key is missing and is written even then. A JSON 1 does
  // not set it.
  bool is_owner = false;
  bool is_moderator = false;
  bool is_god = false;
  OptInt order;
  Text side;
  bool side_showed = false;
  bool role_showed = false;
  Text selected_side;
  friend bool operator==(const Players&, const Players&) = default;
};

struct Games {
  // Plain integers fall back to 0, so a missing id can't be told from a sent 0; owner_id can.
  int32_t id = 0;
  int32_t game_id = 0;
  Text owner;
  OptInt owner_id;
  bool by_admin = false;
  bool is_friendly = false;
  Text game;
  Text card0;
  Text card1;
  Text card2;
  Text card3;
  Text card4;
  Text name;
  Text icon;
  Text password;
  OptInt minimum;
  OptInt count;
  OptInt gods_count;
  // A list here, whereas the member of the same name in Players is a single Role.
  Array<Role> roles;
  friend bool operator==(const Games&, const Games&) = default;
};

struct Lobby {
  OptInt game_id;
  OptInt telemetry;
  Text winner_side;
  friend bool operator==(const Lobby&, const Lobby&) = default;
};

struct History {
  OptInt lobby_id;
  OptInt id;
  OptInt user_id;
  // The spelling is part of the JSON key and differs from telemetry in Lobby; renaming it would
  // break the match between member and key.
  OptInt telemery;
  OptInt shields;
  OptInt role;
  OptInt default_order;
  // A single Lobby, not a list.
  std::optional<Lobby> lobbies;
  Text side;
  Text role_name;
  Text state;
  Text selected_side;
  friend bool operator==(const History&, const History&) = default;
};

struct Activity {
  // Written even when 0, unlike the optional value below.
  int32_t player = 0;
  Text action;
  OptInt value;
  Text additional;
  Text target;
  // Three states: absent, false and true. A sent false is written back, an absent one is not.
  OptBool visibility;
  friend bool operator==(const Activity&, const Activity&) = default;
};

struct Result {
  OptInt white;
  OptInt dark;
  OptInt independent;
  friend bool operator==(const Result&, const Result&) = default;
};

// The members are texts, so a time sent as a bare JSON number is ignored rather than converted.
struct State {
  Text now;
  Text step;
  Text time;
  friend bool operator==(const State&, const State&) = default;
};

// One record for many kinds of answer: most members are optional, and those a body doesn't carry
// stay empty. The plain integers and booleans can't show absence, so ToJson writes them even when
// the body never had them.
struct Data {
  Array<Players> players;
  Array<Players> gods;
  Array<History> history;
  Array<Players> deaths;
  Array<Players> lives;
  Array<Players> states;
  std::optional<Role> role;
  Array<Role> roles;
  Array<Role> whites;
  Array<Role> darks;
  Array<Role> independents;
  Array<Games> games;
  std::optional<Games> game;
  std::optional<Activity> activity;
  Text connection;
  Text promo;
  Text checksum;
  std::optional<State> currentState;
  // Keys are compared byte for byte, so the capital letter matters: a key "telemetry" does not
  // fill this member.
  int32_t Telemetry = 0;
  int32_t actionTime = 0;
  OptInt owner;
  OptInt moderator1;
  OptInt moderator2;
  OptInt god1;
  OptInt god2;
  // An object such as {"3":"x","5":null} gives two entries, the second without text. Keys come
  // back out in ascending numeric order, because std::map is sorted.
  IntTextMap on_judgement;
  std::optional<Result> result;
  int32_t delayTime = 0;
  OptInt speakerID;
  int32_t suspectID = 0;
  OptInt current_speaker_id;
  int32_t onVoteID = 0;
  OptInt currentOrder;
  OptInt currentActor;
  Text current_round;
  int32_t judgement_round = 0;
  Text current_state;
  Text card0;
  Text card1;
  Text card2;
  Text card3;
  Text card4;
  Text state;
  Text channel;
  Text response;
  Text token;
  // Optional integers here but plain booleans in Players, so the same key needs a JSON number in
  // one record and true or false in the other.
  OptInt is_god;
  OptInt is_moderator;
  bool registered = false;
  bool shot_on_commander = false;
  int32_t id = 0;
  OptInt role_id;
  Text role_name;
  Text side;
  Text selected_side;
  int32_t maximum_players = 0;
  int32_t minimum_players = 0;
  Text new_profile;
  Text name;
  Text email;
  // Optional, so it is empty until a well-formed date is read; a malformed one leaves it so.
  OptDateTime email_verified_at;
  OptInt was_dark;
  OptInt was_white;
  OptInt plays;
  OptInt wins;
  OptInt score;
  OptInt loses;
  Text reports;
  OptInt status;
  Text phone;
  Text avatar;
  Text phone_token;
  OptDateTime created_at;
  OptDateTime updated_at;
  OptInt birthdate;
  OptInt prize;  // the slot of the daily wheel the server drew
  Text gender;
  int32_t coins = 0;
  OptInt gems;
  OptInt was_independent;
  OptInt independent_wins;
  OptInt dark_wins;
  OptInt white_wins;
  // Takes whole numbers as well as fractions: 50 and 50.0 both give 50.
  OptFloat win_percent;
  // Elements that are not whole int32_t numbers are dropped, so positions in this list can shift,
  // unlike those in the record arrays.
  IntList ocean_friends;
  IntList gun_holders;
  OptInt ocean_id;
  OptDateTime last_lottery;
  friend bool operator==(const Data&, const Data&) = default;
};

// The envelope of every answer and every room message.
struct General {
  // A body without this key, or with a number under it, reads as false.
  bool status = false;
  // Empty when the body has no data object, so test it before reaching inside; an empty object {}
  // gives a Data with its defaults.
  std::optional<Data> data;
  std::optional<Provider> provider;
  std::optional<Error> error;
  friend bool operator==(const General&, const General&) = default;
};

}  // namespace Models::Response

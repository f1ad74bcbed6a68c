// The field lists of the records, written once and used by the reader, the text writer and the DOM
// conversions. Internal to the records library.
#pragma once

#include <cstddef>
#include <string_view>
#include <tuple>

#include "foundation/records/records.h"

namespace Models::Response::detail {

// Maps each record type to a compile-time list of its members, so that code can walk a record
// without naming its fields. Each list entry carries a member pointer in its type and the matching
// key text as its value; a specialization of the schema template gathers the entries of one record
// in a tuple. A concept tells whether a type has such a list, and a helper passes each entry in
// turn to a function. No record object is touched here: the callback applies the member pointer to
// an object of its own.
template <auto Member>
struct Field {
  std::string_view key;
};

// Declared but not defined, so a type without a specialization below stays incomplete; IsRecord
// depends on that. A new record needs its own specialization before it can be walked.
template <class R>
struct Schema;

// The key is the member's own name, so the two cannot drift apart.
#define MAFIA_FIELD(name) \
  Field<&Rec::name> { #name }

// Rec must be declared under this name and ahead of fields, since the macro writes &Rec::name and
// finds the record through it.
template <>
struct Schema<Error> {
  using Rec = Error;
  // Expands to entries of type Field<&Rec::code> and Field<&Rec::message> with the keys "code" and
  // "message". The member pointer is a template argument, so the two types differ and the list has
  // to be a tuple, not an array.
  static constexpr auto fields = std::tuple{MAFIA_FIELD(code), MAFIA_FIELD(message)};
};

template <>
struct Schema<Provider> {
  using Rec = Provider;
  static constexpr auto fields = std::tuple{MAFIA_FIELD(website), MAFIA_FIELD(source)};
};

template <>
struct Schema<Ability> {
  using Rec = Ability;
  // A name that isn't a member of Ability fails to compile, but a member left out of this list is
  // silently skipped by ForEachField.
  static constexpr auto fields = std::tuple{
      MAFIA_FIELD(id),
      MAFIA_FIELD(name),
      MAFIA_FIELD(in_game),
      MAFIA_FIELD(max_use),
      MAFIA_FIELD(usage_per_day),
      MAFIA_FIELD(usage_per_night),
      MAFIA_FIELD(side),
      MAFIA_FIELD(on_night),
      MAFIA_FIELD(on_day),
      MAFIA_FIELD(on_self),
      MAFIA_FIELD(on_godfather),
      MAFIA_FIELD(always_usable),
      MAFIA_FIELD(usable_after_night),
      MAFIA_FIELD(unable_after_night),
      MAFIA_FIELD(needs_activator),
      MAFIA_FIELD(night_shot_activator),
      MAFIA_FIELD(day_shot_activator),
      MAFIA_FIELD(day_judgement_activator),
      MAFIA_FIELD(inspection_activator),
      MAFIA_FIELD(buying_activator),
      MAFIA_FIELD(sixsense_activator),
      MAFIA_FIELD(independent_shot_activator),
      MAFIA_FIELD(independent_killed_activator),
      MAFIA_FIELD(independent_exit_activator),
      MAFIA_FIELD(minimum_friends_activator),
      MAFIA_FIELD(minimum_players_activator),
      MAFIA_FIELD(bomb_activator),
      MAFIA_FIELD(usable_after),
      MAFIA_FIELD(unable_after),
      MAFIA_FIELD(unable_after_use_parent),
      MAFIA_FIELD(inherit_from_parent),
      MAFIA_FIELD(by_admin),
      MAFIA_FIELD(parent_id),
      MAFIA_FIELD(role_id),
      MAFIA_FIELD(status),
      MAFIA_FIELD(description),
      MAFIA_FIELD(icon),
      MAFIA_FIELD(created_at),
      MAFIA_FIELD(updated_at),
  };
};
// Guards the list's length: adding or dropping an entry stops the build until the number is
// changed too. It counts entries, not members of the struct, so a member added only to Ability
// still passes.
static_assert(std::tuple_size_v<decltype(Schema<Ability>::fields)> == 39);

template <>
struct Schema<Role> {
  using Rec = Role;
  static constexpr auto fields =
      std::tuple{MAFIA_FIELD(name), MAFIA_FIELD(in_game), MAFIA_FIELD(description), MAFIA_FIELD(icon),
                 MAFIA_FIELD(side), MAFIA_FIELD(status),  MAFIA_FIELD(abilities)};
};

template <>
struct Schema<Players> {
  using Rec = Players;
  // An entry states no type for its member; code that needs the type must deduce it from the
  // member pointer.
  static constexpr auto fields = std::tuple{
      MAFIA_FIELD(state),        MAFIA_FIELD(connection),  MAFIA_FIELD(avatar),        MAFIA_FIELD(icon),
      MAFIA_FIELD(name),         MAFIA_FIELD(won_count),   MAFIA_FIELD(roles),         MAFIA_FIELD(role),
      MAFIA_FIELD(role_name),    MAFIA_FIELD(id),          MAFIA_FIELD(uid),           MAFIA_FIELD(is_owner),
      MAFIA_FIELD(is_moderator), MAFIA_FIELD(is_god),      MAFIA_FIELD(order),         MAFIA_FIELD(side),
      MAFIA_FIELD(side_showed),  MAFIA_FIELD(role_showed), MAFIA_FIELD(selected_side),
  };
};

template <>
struct Schema<Games> {
  using Rec = Games;
  static constexpr auto fields = std::tuple{
      MAFIA_FIELD(id),       MAFIA_FIELD(game_id),     MAFIA_FIELD(owner),    MAFIA_FIELD(owner_id),
      MAFIA_FIELD(by_admin), MAFIA_FIELD(is_friendly), MAFIA_FIELD(game),     MAFIA_FIELD(card0),
      MAFIA_FIELD(card1),    MAFIA_FIELD(card2),       MAFIA_FIELD(card3),    MAFIA_FIELD(card4),
      MAFIA_FIELD(name),     MAFIA_FIELD(icon),        MAFIA_FIELD(password), MAFIA_FIELD(minimum),
      MAFIA_FIELD(count),    MAFIA_FIELD(gods_count),  MAFIA_FIELD(roles),
  };
};

template <>
struct Schema<Lobby> {
  using Rec = Lobby;
  static constexpr auto fields =
      std::tuple{MAFIA_FIELD(game_id), MAFIA_FIELD(telemetry), MAFIA_FIELD(winner_side)};
};

template <>
struct Schema<History> {
  using Rec = History;
  // Renaming a member means editing its entry here, and that changes the key as well.
  static constexpr auto fields = std::tuple{
      MAFIA_FIELD(lobby_id), MAFIA_FIELD(id),        MAFIA_FIELD(user_id),       MAFIA_FIELD(telemery),
      MAFIA_FIELD(shields),  MAFIA_FIELD(role),      MAFIA_FIELD(default_order), MAFIA_FIELD(lobbies),
      MAFIA_FIELD(side),     MAFIA_FIELD(role_name), MAFIA_FIELD(state),         MAFIA_FIELD(selected_side),
  };
};

template <>
struct Schema<Activity> {
  using Rec = Activity;
  static constexpr auto fields =
      std::tuple{MAFIA_FIELD(player),     MAFIA_FIELD(action), MAFIA_FIELD(value),
                 MAFIA_FIELD(additional), MAFIA_FIELD(target), MAFIA_FIELD(visibility)};
};

template <>
struct Schema<Result> {
  using Rec = Result;
  static constexpr auto fields = std::tuple{MAFIA_FIELD(white), MAFIA_FIELD(dark), MAFIA_FIELD(independent)};
};

template <>
struct Schema<State> {
  using Rec = State;
  static constexpr auto fields = std::tuple{MAFIA_FIELD(now), MAFIA_FIELD(step), MAFIA_FIELD(time)};
};

template <>
struct Schema<Data> {
  using Rec = Data;
  // Stringizing keeps case and underscores, so currentState, current_state and state give three
  // distinct keys. They are separate members, and none stands in for another.
  static constexpr auto fields = std::tuple{
      MAFIA_FIELD(players),
      MAFIA_FIELD(gods),
      MAFIA_FIELD(history),
      MAFIA_FIELD(deaths),
      MAFIA_FIELD(lives),
      MAFIA_FIELD(states),
      MAFIA_FIELD(role),
      MAFIA_FIELD(roles),
      MAFIA_FIELD(whites),
      MAFIA_FIELD(darks),
      MAFIA_FIELD(independents),
      MAFIA_FIELD(games),
      MAFIA_FIELD(game),
      MAFIA_FIELD(activity),
      MAFIA_FIELD(connection),
      MAFIA_FIELD(promo),
      MAFIA_FIELD(checksum),
      MAFIA_FIELD(currentState),
      MAFIA_FIELD(Telemetry),
      MAFIA_FIELD(actionTime),
      MAFIA_FIELD(owner),
      MAFIA_FIELD(moderator1),
      MAFIA_FIELD(moderator2),
      MAFIA_FIELD(god1),
      MAFIA_FIELD(god2),
      MAFIA_FIELD(on_judgement),
      MAFIA_FIELD(result),
      MAFIA_FIELD(delayTime),
      MAFIA_FIELD(speakerID),
      MAFIA_FIELD(suspectID),
      MAFIA_FIELD(current_speaker_id),
      MAFIA_FIELD(onVoteID),
      MAFIA_FIELD(currentOrder),
      MAFIA_FIELD(currentActor),
      MAFIA_FIELD(current_round),
      MAFIA_FIELD(judgement_round),
      MAFIA_FIELD(current_state),
      MAFIA_FIELD(card0),
      MAFIA_FIELD(card1),
      MAFIA_FIELD(card2),
      MAFIA_FIELD(card3),
      MAFIA_FIELD(card4),
      MAFIA_FIELD(state),
      MAFIA_FIELD(channel),
      MAFIA_FIELD(response),
      MAFIA_FIELD(token),
      MAFIA_FIELD(is_god),
      MAFIA_FIELD(is_moderator),
      MAFIA_FIELD(registered),
      MAFIA_FIELD(shot_on_commander),
      MAFIA_FIELD(id),
      MAFIA_FIELD(role_id),
      MAFIA_FIELD(role_name),
      MAFIA_FIELD(side),
      MAFIA_FIELD(selected_side),
      MAFIA_FIELD(maximum_players),
      MAFIA_FIELD(minimum_players),
      MAFIA_FIELD(new_profile),
      MAFIA_FIELD(name),
      MAFIA_FIELD(email),
      MAFIA_FIELD(email_verified_at),
      MAFIA_FIELD(was_dark),
      MAFIA_FIELD(was_white),
      MAFIA_FIELD(plays),
      MAFIA_FIELD(wins),
      MAFIA_FIELD(score),
      MAFIA_FIELD(loses),
      MAFIA_FIELD(reports),
      MAFIA_FIELD(status),
      MAFIA_FIELD(phone),
      MAFIA_FIELD(avatar),
      MAFIA_FIELD(phone_token),
      MAFIA_FIELD(created_at),
      MAFIA_FIELD(updated_at),
      MAFIA_FIELD(birthdate),
      MAFIA_FIELD(prize),
      MAFIA_FIELD(gender),
      MAFIA_FIELD(coins),
      MAFIA_FIELD(gems),
      MAFIA_FIELD(was_independent),
      MAFIA_FIELD(independent_wins),
      MAFIA_FIELD(dark_wins),
      MAFIA_FIELD(white_wins),
      MAFIA_FIELD(win_percent),
      MAFIA_FIELD(ocean_friends),
      MAFIA_FIELD(gun_holders),
      MAFIA_FIELD(ocean_id),
      MAFIA_FIELD(last_lottery),
  };
};
// The same length check as for Ability, so a line lost while editing this long list breaks the
// build.
static_assert(std::tuple_size_v<decltype(Schema<Data>::fields)> == 88);

template <>
struct Schema<General> {
  using Rec = General;
  static constexpr auto fields =
      std::tuple{MAFIA_FIELD(status), MAFIA_FIELD(data), MAFIA_FIELD(provider), MAFIA_FIELD(error)};
};

#undef MAFIA_FIELD

// Holds only for a type with a specialization above: looking for fields in the undefined primary
// template makes the requirement false instead of stopping the build. Error passes, while int and
// const Error do not, so strip qualifiers and references first.
template <class R>
concept IsRecord = requires {
  Schema<R>::fields;
};

// Calls f(field) for every field of R, in declaration order.
template <class R, class F>
constexpr void ForEachField(F&& f) {
  // The comma fold runs the calls left to right and drops their results, so f can't end the walk
  // early. For Error it gets the code entry, then message. The entries differ in type, so f must
  // accept them all, as a generic lambda does; it isn't forwarded because it may be called more
  // than once.
  std::apply([&](const auto&... field) { (f(field), ...); }, Schema<R>::fields);
}

}  // namespace Models::Response::detail

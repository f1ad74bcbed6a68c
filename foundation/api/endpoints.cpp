/*
 * Turns typed calls into ready requests for the game server without sending them. A public method
 * builds its address from base_ and a path literal, with text passed through S and numbers through
 * N, then picks its headers through a Shape. Get and Post finish the request, except for the
 * picture upload, which assembles a multipart one itself. The store is held by reference and must
 * outlive this object; a request kept for later carries the token that was stored when it was
 * built.
 */
#include "foundation/api/endpoints.h"

#include "foundation/api/address.h"
#include "foundation/format/env.h"
#include "foundation/format/store_keys.h"
#include "platform/prefs/prefs.h"

namespace foundation::api {

using platform::http::FilePart;
using platform::http::FormField;
using platform::http::Header;

namespace {
// Text parameters go through here before they enter a path: "a/b" becomes the single segment
// "a%2Fb" instead of two segments.
std::string S(std::string_view text) { return TextSegment(text); }
std::string N(int64_t number) { return NumberSegment(number); }
// Gives the same digits as N; the separate name marks a number that goes into a form value rather
// than the path.
std::string Field(int64_t number) { return NumberSegment(number); }
}  // namespace

Endpoints::Endpoints(platform::prefs::Prefs& store) : Endpoints(store, foundation::Env::Domain()) {}

// The base is stored as given and no slash is added later. The path literals start with "api/", so
// a base without its final "/" would run straight into them.
Endpoints::Endpoints(platform::prefs::Prefs& store, std::string base_address, std::string app_version)
    : store_(store), base_(std::move(base_address)), version_(std::move(app_version)) {}

std::vector<Header> Endpoints::Headers(Shape shape) const {
  std::vector<Header> h;
  if (shape.origin == Origin::Yes) h.push_back({"Access-Control-Allow-Origin", "*"});
  if (shape.json == AcceptJson::Yes) h.push_back({"Accept", "application/json"});
  // Read now, not when the endpoints were made: sign-in stores a new token between calls.
  if (shape.auth == Auth::Yes) h.push_back({"Authorization", "Bearer " + store_.GetString(foundation::keys::kToken)});
  return h;
}

Request Endpoints::Get(std::string address, Shape shape) const {
  return Request::Get(std::move(address), Headers(shape));
}

// Form values arrive here as plain text. Only path segments pass through S, so a caller must not
// encode a value before putting it in the form.
Request Endpoints::Post(std::string address, std::vector<FormField> form, Shape shape) const {
  return Request::PostForm(std::move(address), std::move(form), Headers(shape));
}

// With no segments the result is just base_ plus the path, which is what the endpoints without
// parameters use.
std::string Endpoints::Address(std::string_view path, std::vector<std::string> segments) const {
  return JoinAddress(base_, path, segments);
}

// Shorthand for the designated initializers below. Members left out keep the Shape defaults, so
// {.json = J} still sends the token and the origin header.
constexpr auto J = AcceptJson::Yes;

// ---- sign-in and profile ----

Request Endpoints::PhoneVerify(std::string_view phone_number, std::string_view code,
                               std::string_view app) const {
  // The verification code travels in the field named "token"; it is unrelated to the stored token,
  // which Auth::No leaves out here.
  return Post(
      Address("api/phone/verify"),
      {{"phone_number", std::string(phone_number)}, {"token", std::string(code)}, {"app", std::string(app)}},
      {.json = J, .auth = Auth::No});
}

Request Endpoints::PhoneRegister(std::string_view phone_number, std::string_view os,
                                 std::string_view os_version, std::string_view device,
                                 std::string_view market) const {
  // The app version is the path segment and the device data goes into the form. Dots between
  // digits survive encoding, so "1.2" stays "1.2".
  return Post(Address("api/phone/register/", {S(version_)}),
              {{"phone_number", std::string(phone_number)},
               {"os", std::string(os)},
               {"os_version", std::string(os_version)},
               {"device", std::string(device)},
               {"market", std::string(market)}},
              {.json = J, .auth = Auth::No});
}

Request Endpoints::AuthView(AcceptJson accept) const {
  // The version comes from the constructor, so it is the same one PhoneRegister sends; only the
  // Accept header is left to the caller.
  return Get(Address("api/auth/view/", {S(version_)}), {.json = accept});
}

Request Endpoints::AuthUpdate(std::string_view name, std::string_view birthdate, std::string_view avatar,
                              std::string_view gender) const {
  return Post(Address("api/auth/update"),
              {{"name", std::string(name)},
               {"birthdate", std::string(birthdate)},
               {"avatar", std::string(avatar)},
               {"gender", std::string(gender)}},
              {.json = J});
}

Request Endpoints::AuthUploader(std::string image_bytes, std::string_view name, int32_t id) const {
  // Origin is switched off but auth is not mentioned, so the Authorization header is still
  // included.
  std::vector<Header> headers = Headers({.json = J, .origin = Origin::No});
  headers.push_back({"X-Requested-With", "XMLHttpRequest"});
  std::string file_name = FormatAddress("{0}-{1}.jpg", {std::string(name), N(id)});
  return Request::PostMultipart(Address("api/auth/uploader"),
                                FilePart{"image", std::move(file_name), "image/jpeg", std::move(image_bytes)},
                                std::move(headers));
}

Request Endpoints::AuthProfileUpdate(std::string_view avatar) const {
  return Post(Address("api/auth/profile-update"), {{"avatar", std::string(avatar)}}, {.json = J});
}

Request Endpoints::AuthGet(int32_t seat) const { return Get(Address("api/auth/get/", {N(seat)})); }

// Shares its path with the seat overload; the argument type decides whether the last segment is
// encoded text or digits.
Request Endpoints::AuthGet(std::string_view connection) const {
  return Get(Address("api/auth/get/", {S(connection)}));
}

Request Endpoints::AuthChangeName(std::string_view name) const {
  // The field name is "Name" with a capital, unlike the lower-case "name" in AuthUpdate; keep the
  // spelling when editing.
  return Post(Address("api/auth/change-name"), {{"Name", std::string(name)}});
}

Request Endpoints::AuthPromo(std::string_view code) const {
  return Get(Address("api/auth/promo/", {S(code)}));
}

Request Endpoints::AuthCheckLottery() const { return Get(Address("api/auth/check-lottery")); }

Request Endpoints::AuthAddLotteryCredit(std::string_view type, int32_t amount) const {
  // Both values travel in the form, and the amount keeps its sign: -5 is sent as "-5".
  return Post(Address("api/auth/add/lottery-credit"),
              {{"type", std::string(type)}, {"amount", Field(amount)}});
}

// ---- games and scenarios ----

Request Endpoints::Games() const { return Get(Address("api/games"), {.json = J}); }

Request Endpoints::GamesScenarios() const { return Get(Address("api/games/scenarios"), {.json = J}); }

Request Endpoints::GamesCreate(std::string_view game, std::string_view players) const {
  // The path ends in "/" with no segment after it, which sets it apart from the "api/games" that
  // Games reads. The player count is passed on as text, without a numeric check.
  return Post(Address("api/games/"), {{"game", std::string(game)}, {"players", std::string(players)}});
}

Request Endpoints::GamesScenario(int32_t scenario_id) const {
  // The pattern covers only the relative part and base_ is added outside it, so the base is never
  // searched for placeholders. Scenario 12 gives "api/games/scenario/12" after the base.
  return Get(base_ + FormatAddress("api/games/scenario/{0}", {N(scenario_id)}));
}

Request Endpoints::GamesScenarioDelete(int32_t scenario_id) const {
  // Goes out as a GET with the id in the path, like GamesScenario; the extra "delete/" is the only
  // difference between the two addresses.
  return Get(base_ + FormatAddress("api/games/scenario/delete/{0}", {N(scenario_id)}));
}

Request Endpoints::GamesCards(int32_t scenario_id, std::string_view card_name) const {
  // The id selects the scenario in the path, while the card name is a form value and so skips S.
  return Post(Address("api/games/cards/", {N(scenario_id)}), {{"name", std::string(card_name)}});
}

Request Endpoints::GamesDetails(int32_t game_id) const {
  return Get(Address("api/games/details/", {N(game_id)}));
}

// ---- roles ----

Request Endpoints::Roles() const { return Get(Address("api/roles")); }

Request Endpoints::RolesUnique() const { return Get(Address("api/roles/unique")); }

Request Endpoints::RolesAdd(int32_t scenario_id, std::string_view role_name) const {
  return Post(Address("api/roles/add/", {N(scenario_id)}), {{"name", std::string(role_name)}});
}

Request Endpoints::RolesRemove(int32_t scenario_id, std::string_view role_name) const {
  // Mirrors RolesAdd in everything but the path, so a change to the form of one probably belongs
  // in the other.
  return Post(Address("api/roles/remove/", {N(scenario_id)}), {{"name", std::string(role_name)}});
}

Request Endpoints::RolesDetails(int32_t role_id) const {
  return Get(Address("api/roles/details/", {N(role_id)}));
}

Request Endpoints::RolesGames(int32_t scenario_id) const {
  // This call and the two sixsense variants below take the same scenario id and differ only in the
  // path literal.
  return Get(Address("api/roles/games/", {N(scenario_id)}));
}

Request Endpoints::RolesSixSenseGames(int32_t scenario_id) const {
  return Get(Address("api/roles/sixsense/games/", {N(scenario_id)}));
}

Request Endpoints::RolesSherlockSixSenseGames(int32_t scenario_id) const {
  return Get(Address("api/roles/sherlocksixsense/games/", {N(scenario_id)}));
}

// ---- lobbies ----

Request Endpoints::LobbiesHasOpen() const { return Get(Address("api/lobbies/has-open"), {.json = J}); }

Request Endpoints::LobbiesCloseOpen() const { return Get(Address("api/lobbies/close-open"), {.json = J}); }

Request Endpoints::LobbiesListFriendly() const {
  return Get(Address("api/lobbies/list-friendly"), {.json = J});
}

Request Endpoints::LobbiesCreateFriendly(std::string_view game, std::string_view name,
                                         std::string_view password) const {
  // The password is a form field here and in the two password calls below, which keeps it out of
  // the address.
  return Post(
      Address("api/lobbies/create-friendly"),
      {{"game", std::string(game)}, {"name", std::string(name)}, {"password", std::string(password)}});
}

Request Endpoints::LobbiesCheckPassword(int32_t lobby_id, std::string_view password) const {
  return Post(base_ + FormatAddress("api/lobbies/check/password/{0}", {N(lobby_id)}),
              {{"password", std::string(password)}}, {.json = J});
}

Request Endpoints::LobbiesJoin(int32_t game_id) const {
  // Takes a game id, whereas LobbiesJoinFriendly takes a lobby id; both are int32_t, so the
  // compiler will not catch a mix-up.
  return Get(Address("api/lobbies/join/", {N(game_id)}), {.json = J});
}

Request Endpoints::LobbiesJoinFriendly(int32_t lobby_id, std::string_view password) const {
  return Post(Address("api/lobbies/join-friendly/", {N(lobby_id)}), {{"password", std::string(password)}},
              {.json = J});
}

Request Endpoints::LobbiesCheckMe(std::string_view channel) const {
  return Get(Address("api/lobbies/checkme/", {S(channel)}));
}

Request Endpoints::LobbiesLeave() const { return Get(Address("api/lobbies/leave")); }

Request Endpoints::LobbiesList(std::string_view channel) const {
  return Get(Address("api/lobbies/list/", {S(channel)}));
}

Request Endpoints::LobbiesAction(std::string_view channel, std::string_view action, int32_t own_seat,
                                 int32_t player, std::optional<std::string_view> role) const {
  // Segments are positional: channel "c1", action "vote", seat 3 and player 5 give "c1/vote/3/5",
  // and a role adds a fifth. A role that is present but empty still adds its slash, so pass
  // nullopt for none.
  std::vector<std::string> segments = {S(channel), S(action), N(own_seat), N(player)};
  if (role) segments.push_back(S(*role));
  return Get(Address("api/lobbies/action/", std::move(segments)));
}

Request Endpoints::LobbiesAction(std::string_view channel, std::string_view action, int32_t own_seat,
                                 std::string_view player, std::optional<std::string_view> role) const {
  // The player is text here and gets encoded; "5" yields the same address as the number 5 in the
  // other overload.
  std::vector<std::string> segments = {S(channel), S(action), N(own_seat), S(player)};
  if (role) segments.push_back(S(*role));
  return Get(Address("api/lobbies/action/", std::move(segments)));
}

Request Endpoints::LobbiesCleaner(std::string_view channel, std::string_view action) const {
  return Get(Address("api/lobbies/cleaner/", {S(channel), S(action)}));
}

Request Endpoints::LobbiesCards(std::string_view channel, std::string_view card, int32_t own_seat,
                                int32_t number) const {
  // The base is itself part {0}, inserted raw because S would encode its slashes. The other parts
  // must therefore be encoded before they are listed.
  return Get(FormatAddress("{0}api/lobbies/cards/{1}/{2}/{3}/{4}",
                           {base_, S(channel), S(card), N(own_seat), N(number)}));
}

Request Endpoints::LobbiesNext(std::string_view channel, std::string_view checksum) const {
  // The query is added after joining, since a "?" passed through S would be encoded and become
  // part of the checksum segment.
  return Get(Address("api/lobbies/next/", {S(channel), S(checksum)}) + "?force=1");
}

Request Endpoints::LobbiesTelemetry(std::string_view channel, int32_t own_seat) const {
  return Get(Address("api/lobbies/telemetry/", {S(channel), N(own_seat)}));
}

Request Endpoints::LobbiesPause(std::string_view channel, std::string_view checksum) const {
  // Same segments as LobbiesNext, but without the force query.
  return Get(Address("api/lobbies/pause/", {S(channel), S(checksum)}));
}

Request Endpoints::LobbiesStart(std::string_view channel) const {
  return Get(Address("api/lobbies/start/", {S(channel)}));
}

Request Endpoints::LobbiesReadyState(int32_t lobby_id, int32_t user_id) const {
  // The lobby is named in the path and the user in the form; LobbiesCloseFriendly below splits its
  // two ids the same way.
  return Post(Address("api/lobbies/ready-state/", {N(lobby_id)}), {{"user_id", Field(user_id)}}, {.json = J});
}

Request Endpoints::LobbiesCloseFriendly(int32_t lobby_id, int32_t user_id) const {
  return Post(Address("api/lobbies/close-friendly/", {N(lobby_id)}), {{"user_id", Field(user_id)}},
              {.json = J});
}

Request Endpoints::LobbiesHistories() const { return Get(Address("api/lobbies/histories")); }

// ---- leaderboards ----

Request Endpoints::Statistics(std::string_view kind) const {
  // The kind is encoded as one segment, so a kind containing "/" cannot select a deeper path.
  return Get(Address("api/statistics/", {S(kind)}));
}

}  // namespace foundation::api

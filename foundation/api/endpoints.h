// Every request the client sends to the game server, and nothing else: path literal, method, path
// parameters, form fields and headers of each endpoint live here only.
//
// Headers: "Access-Control-Allow-Origin: *" on all but the avatar upload; "Accept: application/json" on
// the J calls; "Authorization: Bearer " + the stored "token", read when the request is built (nothing
// after the blank when none is stored), on all but the two sign-in calls; "X-Requested-With:
// XMLHttpRequest" on the avatar upload only.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "mafia/build_settings.h"
#include "platform/http/request.h"

namespace platform::prefs {
class Prefs;
}

namespace foundation::api {

using platform::http::Request;

// "api/auth/view/" sends "Accept" in the sign-in refresh only.
enum class AcceptJson { No, Yes };

class Endpoints {
 public:
  // On the process's base address, Env::Domain().
  explicit Endpoints(platform::prefs::Prefs& store);
  // On another base address (absolute, ending with "/"): tests, tools.
  Endpoints(platform::prefs::Prefs& store, std::string base_address,
            std::string app_version = mafia::build::kAppVersion);

  const std::string& base_address() const { return base_; }

  // ---- sign-in and profile ----
  Request PhoneVerify(std::string_view phone_number, std::string_view code, std::string_view app) const;
  Request PhoneRegister(std::string_view phone_number, std::string_view os, std::string_view os_version,
                        std::string_view device, std::string_view market) const;
  Request AuthView(AcceptJson accept) const;
  Request AuthUpdate(std::string_view name, std::string_view birthdate, std::string_view avatar,
                     std::string_view gender) const;
  // The picture's bytes as they are, sent as "{0}-{1}.jpg" from the stored name and id.
  Request AuthUploader(std::string image_bytes, std::string_view name, int32_t id) const;
  Request AuthProfileUpdate(std::string_view avatar) const;
  Request AuthGet(int32_t seat) const;
  Request AuthGet(std::string_view connection) const;
  Request AuthChangeName(std::string_view name) const;
  Request AuthPromo(std::string_view code) const;
  Request AuthCheckLottery() const;
  Request AuthAddLotteryCredit(std::string_view type, int32_t amount) const;

  // ---- games and scenarios ----
  Request Games() const;
  Request GamesScenarios() const;
  Request GamesCreate(std::string_view game, std::string_view players) const;
  Request GamesScenario(int32_t scenario_id) const;
  Request GamesScenarioDelete(int32_t scenario_id) const;
  Request GamesCards(int32_t scenario_id, std::string_view card_name) const;
  Request GamesDetails(int32_t game_id) const;

  // ---- roles ----
  Request Roles() const;
  Request RolesUnique() const;
  Request RolesAdd(int32_t scenario_id, std::string_view role_name) const;
  Request RolesRemove(int32_t scenario_id, std::string_view role_name) const;
  Request RolesDetails(int32_t role_id) const;
  Request RolesGames(int32_t scenario_id) const;
  Request RolesSixSenseGames(int32_t scenario_id) const;
  Request RolesSherlockSixSenseGames(int32_t scenario_id) const;

  // ---- lobbies ----
  Request LobbiesHasOpen() const;
  Request LobbiesCloseOpen() const;
  Request LobbiesListFriendly() const;
  Request LobbiesCreateFriendly(std::string_view game, std::string_view name,
                                std::string_view password) const;
  Request LobbiesCheckPassword(int32_t lobby_id, std::string_view password) const;
  Request LobbiesJoin(int32_t game_id) const;
  Request LobbiesJoinFriendly(int32_t lobby_id, std::string_view password) const;
  Request LobbiesCheckMe(std::string_view channel) const;
  Request LobbiesLeave() const;
  Request LobbiesList(std::string_view channel) const;
  // The role segment is appended only when a role is given.
  Request LobbiesAction(std::string_view channel, std::string_view action, int32_t own_seat, int32_t player,
                        std::optional<std::string_view> role = std::nullopt) const;
  Request LobbiesAction(std::string_view channel, std::string_view action, int32_t own_seat,
                        std::string_view player, std::optional<std::string_view> role = std::nullopt) const;
  Request LobbiesCleaner(std::string_view channel, std::string_view action) const;
  Request LobbiesCards(std::string_view channel, std::string_view card, int32_t own_seat,
                       int32_t number) const;
  Request LobbiesNext(std::string_view channel, std::string_view checksum) const;
  Request LobbiesTelemetry(std::string_view channel, int32_t own_seat) const;
  Request LobbiesPause(std::string_view channel, std::string_view checksum) const;
  Request LobbiesStart(std::string_view channel) const;
  Request LobbiesReadyState(int32_t lobby_id, int32_t user_id) const;
  Request LobbiesCloseFriendly(int32_t lobby_id, int32_t user_id) const;
  Request LobbiesHistories() const;

  // ---- leaderboards ----
  Request Statistics(std::string_view kind) const;

 private:
  enum class Auth { No, Yes };
  enum class Origin { No, Yes };
  struct Shape {
    AcceptJson json = AcceptJson::No;
    Auth auth = Auth::Yes;
    Origin origin = Origin::Yes;
  };
  std::vector<platform::http::Header> Headers(Shape shape) const;
  Request Get(std::string address) const { return Get(std::move(address), Shape{}); }
  Request Get(std::string address, Shape shape) const;
  Request Post(std::string address, std::vector<platform::http::FormField> form) const {
    return Post(std::move(address), std::move(form), Shape{});
  }
  Request Post(std::string address, std::vector<platform::http::FormField> form, Shape shape) const;
  std::string Address(std::string_view path, std::vector<std::string> segments = {}) const;

  platform::prefs::Prefs& store_;
  std::string base_;
  std::string version_;
};

}  // namespace foundation::api

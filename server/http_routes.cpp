/*
 * Connects the HTTP paths of the API to the methods of the account, catalogue, room and statistics
 * services. BindRoutes lists the routes and Bind registers one handler for each, which turns the
 * request into a Call, refuses it if it is malformed or its token is not accepted, runs the
 * operation and sends the Reply as JSON. Exceptions and unmatched requests end in the same kind of
 * reply. The services are held as plain pointers, so they have to outlive the server.
 */
#include "server/http_routes.h"

#include <httplib.h>

#include <chrono>
#include <functional>
#include <memory>

#include "server/accounts.h"
#include "server/context.h"
#include "server/catalogue.h"
#include "server/lobby_password_attempts.h"
#include "server/log.h"
#include "server/rooms.h"
#include "server/stats.h"
#include "server/texts.h"

namespace server {

namespace {

// Limits each query or form value, in bytes; files in req.files are not measured against it.
constexpr size_t kMaxFieldBytes = 4096;

enum class Method { Get, Post };
enum class Auth { None, Bearer };
// How many path segments the capture holds: one, or a "/"-separated list.
enum class Segments { None, One, Many };

using Operation = std::function<Reply(const Call&)>;

void Send(httplib::Response& res, const Reply& reply) {
  res.status = reply.http_status;
  res.set_content(reply.body.dump(-1, ' ', false, json::error_handler_t::replace), "application/json; charset=utf-8");
}

// Keeps empty parts, so the result has at least one element: "7/3" gives {"7", "3"}, "7/" gives
// {"7", ""} and an empty text gives {""}.
std::vector<std::string> Split(const std::string& text) {
  std::vector<std::string> out;
  size_t start = 0;
  while (true) {
    size_t slash = text.find('/', start);
    out.push_back(text.substr(start, slash == std::string::npos ? std::string::npos : slash - start));
    if (slash == std::string::npos) return out;
    start = slash + 1;
  }
}

// Behind the reverse proxy every peer is the proxy; it names the client in X-Real-IP. Nobody else
// may name one.
std::string ClientAddress(const httplib::Request& req, const std::string& trusted_proxy) {
  if (!trusted_proxy.empty() && req.remote_addr == trusted_proxy && req.has_header("X-Real-IP"))
    return req.get_header_value("X-Real-IP");
  return req.remote_addr;
}

struct Route {
  Method method;
  std::string pattern;
  Auth auth;
  Segments segments;
  Operation operation;
  // Also decides how a malformed request is answered: where this is 200 the refusal is sent with
  // 200 too, otherwise with 400.
  int refusal_status = 200;  // status of a missing or dead token
};

void Bind(httplib::Server& http, Services services, Route route) {
  // Captured by value, because the handler is called after Bind has returned and references to its
  // parameters would dangle.
  auto handler = [services, route](const httplib::Request& req, httplib::Response& res) {
    auto begin = std::chrono::steady_clock::now();
    Reply reply;
    try {
      Call call;
      call.address = ClientAddress(req, services.ctx->config.trusted_proxy);
      bool bad = false;
      if (route.segments != Segments::None) {
        // matches[0] is the whole path and matches[1] the part taken by (.*). With One, the list
        // has exactly one element even if that part is empty, so an operation can read
        // segments[0].
        std::string captured = req.matches.size() > 1 ? req.matches[1].str() : "";
        call.segments = route.segments == Segments::Many ? Split(captured) : std::vector<std::string>{captured};
        // One-segment endpoints take exactly one path level.
        if (route.segments == Segments::One && captured.find('/') != std::string::npos) bad = true;
        for (const auto& s : call.segments) bad = bad || s.size() > 256;
      }
      for (const auto& [name, value] : req.params) {
        if (value.size() > kMaxFieldBytes || name.size() > 64) bad = true;
        call.fields.emplace(name, value);  // the first of repeated fields wins
      }
      for (const auto& [name, file] : req.files) call.files.emplace(name, UploadedFile{file.filename, file.content_type, file.content});
      // Checked before the token, so a malformed request costs no account lookup and never reaches
      // an operation.
      if (bad) {
        reply = Fail(texts::kBadRequest, "bad_request", route.refusal_status == 200 ? 200 : 400);
      } else if (route.auth == Auth::Bearer) {
        std::string header = req.get_header_value("Authorization");
        std::optional<int64_t> account;
        // The prefix test is exact, capitals and the one space included, and 7 is the length of
        // "Bearer ". A missing header reads as an empty string and so ends as unauthorized.
        if (header.rfind("Bearer ", 0) == 0) account = services.accounts->Authenticate(header.substr(7));
        if (!account) {
          reply = Fail(texts::kUnauthorized, "unauthorized", route.refusal_status);
        } else {
          // account_id is set only here; operations on routes with Auth::None run with the Call's
          // default.
          call.account_id = *account;
          reply = route.operation(call);
        }
      } else {
        reply = route.operation(call);
      }
    } catch (const std::exception& e) {
      // The exception's text goes to the log only; the client gets a general message with status
      // 500, and other requests are unaffected.
      LogError(std::string("handler failed on ") + route.pattern + ": " + e.what());
      reply = Fail(texts::kServerError, "server_error", 500);
    }
    Send(res, reply);
    // Send only fills the response, so the time measured covers the handler's work and not the
    // transfer to the client.
    auto ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - begin).count();
    // The route's pattern, never the path itself: paths can carry codes the log must not hold.
    if (ms > 500) LogInfo("slow " + route.pattern + " " + std::to_string(static_cast<int>(ms)) + " ms");
  };
  if (route.method == Method::Get)
    http.Get(route.pattern, handler);
  else
    http.Post(route.pattern, handler);
}

}  // namespace

void BindRoutes(httplib::Server& http, Services s) {
  auto* a = s.accounts;
  auto* c = s.catalogue;
  auto* r = s.rooms;
  auto* st = s.stats;
  using M = Method;
  using S = Segments;
  const Auth B = Auth::Bearer;
  // Wraps an object and one of its member functions as an Operation. The class is deduced from the
  // pointer, and the method must have exactly this signature, without const.
  auto op = [](auto* object, Reply (std::remove_pointer_t<decltype(object)>::*member)(const Call&)) {
    return [object, member](const Call& call) { return (object->*member)(call); };
  };
  // The two calls that check a lobby password share one count of wrong tries.
  const Config& config = s.ctx->config;
  // Shared ownership keeps the counter alive in the handlers after BindRoutes returns; both
  // wrapped operations copy the pointer, not the counter.
  auto attempts = std::make_shared<LobbyPasswordAttempts>(config.lobby_password_tries,
                                                          config.lobby_password_window_seconds);
  // refusal_status here is what Guard is given, separate from the one in Route: JoinFriendly
  // passes 429 to Guard and has 401 for a missing token.
  auto password_checked = [attempts](Operation check, int refusal_status) -> Operation {
    return [attempts, check, refusal_status](const Call& call) { return attempts->Guard(call, check, refusal_status); };
  };
  // The order matters, since the server tries patterns as registered and (.*) also matches
  // slashes. "scenario/delete/(.*)" has to precede "scenario/(.*)": otherwise "scenario/delete/5"
  // would be captured there as "delete/5" and refused for holding a slash. S::Many marks the paths
  // whose capture is split into parts.
  std::vector<Route> routes = {
      {M::Post, "/api/phone/verify", Auth::None, S::None, op(a, &Accounts::Verify)},
      {M::Post, "/api/phone/register/(.*)", Auth::None, S::One, op(a, &Accounts::Register)},
      {M::Get, "/api/auth/view/(.*)", B, S::One, op(a, &Accounts::View)},
      {M::Post, "/api/auth/update", B, S::None, op(a, &Accounts::Update)},
      {M::Post, "/api/auth/uploader", B, S::None, op(a, &Accounts::Upload)},
      {M::Post, "/api/auth/profile-update", B, S::None, op(a, &Accounts::ProfileUpdate)},
      {M::Get, "/api/auth/get/(.*)", B, S::One, op(a, &Accounts::Card)},
      {M::Post, "/api/auth/change-name", B, S::None, op(a, &Accounts::ChangeName)},
      {M::Get, "/api/auth/promo/(.*)", B, S::One, op(a, &Accounts::Promo)},
      {M::Get, "/api/auth/check-lottery", B, S::None, op(a, &Accounts::CheckLottery)},
      {M::Post, "/api/auth/add/lottery-credit", B, S::None, op(a, &Accounts::LotteryCredit)},
      {M::Get, "/api/games", B, S::None, op(c, &Catalogue::Games)},
      {M::Get, "/api/games/scenarios", B, S::None, op(c, &Catalogue::Scenarios)},
      {M::Post, "/api/games/", B, S::None, op(c, &Catalogue::CreateScenario)},
      {M::Get, "/api/games/scenario/delete/(.*)", B, S::One, op(c, &Catalogue::DeleteScenario)},
      {M::Get, "/api/games/scenario/(.*)", B, S::One, op(c, &Catalogue::Scenario)},
      {M::Post, "/api/games/cards/(.*)", B, S::One, op(c, &Catalogue::ToggleCard)},
      {M::Get, "/api/games/details/(.*)", B, S::One, op(c, &Catalogue::GameDetails)},
      {M::Get, "/api/roles", B, S::None, op(c, &Catalogue::Roles)},
      {M::Get, "/api/roles/unique", B, S::None, op(c, &Catalogue::UniqueRoles)},
      {M::Post, "/api/roles/add/(.*)", B, S::One, op(c, &Catalogue::AddRole)},
      {M::Post, "/api/roles/remove/(.*)", B, S::One, op(c, &Catalogue::RemoveRole)},
      {M::Get, "/api/roles/details/(.*)", B, S::One, op(c, &Catalogue::RoleDetails)},
      {M::Get, "/api/roles/games/(.*)", B, S::One, op(c, &Catalogue::ScenarioRoles)},
      {M::Get, "/api/roles/sixsense/games/(.*)", B, S::One, op(c, &Catalogue::SixSense)},
      {M::Get, "/api/roles/sherlocksixsense/games/(.*)", B, S::One, op(c, &Catalogue::SherlockSixSense)},
      {M::Get, "/api/lobbies/has-open", B, S::None, op(r, &Rooms::HasOpen)},
      {M::Get, "/api/lobbies/close-open", B, S::None, op(r, &Rooms::CloseOpen)},
      {M::Get, "/api/lobbies/list-friendly", B, S::None, op(r, &Rooms::ListFriendly)},
      {M::Post, "/api/lobbies/create-friendly", B, S::None, op(r, &Rooms::CreateFriendly)},
      {M::Post, "/api/lobbies/check/password/(.*)", B, S::One, password_checked(op(r, &Rooms::CheckPassword), 200)},
      {M::Get, "/api/lobbies/join/(.*)", B, S::One, op(r, &Rooms::Join), 401},
      {M::Post, "/api/lobbies/join-friendly/(.*)", B, S::One, password_checked(op(r, &Rooms::JoinFriendly), 429),
       401},
      {M::Get, "/api/lobbies/checkme/(.*)", B, S::One, op(r, &Rooms::CheckMe)},
      {M::Get, "/api/lobbies/leave", B, S::None, op(r, &Rooms::Leave)},
      {M::Get, "/api/lobbies/list/(.*)", B, S::One, op(r, &Rooms::List)},
      {M::Get, "/api/lobbies/action/(.*)", B, S::Many, op(r, &Rooms::Action)},
      {M::Get, "/api/lobbies/cleaner/(.*)", B, S::Many, op(r, &Rooms::Cleaner)},
      {M::Get, "/api/lobbies/cards/(.*)", B, S::Many, op(r, &Rooms::Cards)},
      {M::Get, "/api/lobbies/next/(.*)", B, S::Many, op(r, &Rooms::Next)},
      {M::Get, "/api/lobbies/telemetry/(.*)", B, S::Many, op(r, &Rooms::Telemetry)},
      {M::Get, "/api/lobbies/pause/(.*)", B, S::Many, op(r, &Rooms::Pause)},
      {M::Get, "/api/lobbies/start/(.*)", B, S::One, op(r, &Rooms::Start)},
      {M::Post, "/api/lobbies/ready-state/(.*)", B, S::One, op(r, &Rooms::ReadyState)},
      {M::Post, "/api/lobbies/close-friendly/(.*)", B, S::One, op(r, &Rooms::CloseFriendly)},
      {M::Get, "/api/lobbies/histories", B, S::None, op(st, &Stats::Histories)},
      {M::Get, "/api/statistics/(.*)", B, S::One, op(st, &Stats::Statistics)},
  };
  for (auto& route : routes) Bind(http, s, std::move(route));

  // Anything else (unknown path, wrong method, a body too large) still answers with the envelope.
  http.set_error_handler([](const httplib::Request&, httplib::Response& res) {
    // The library also calls this for error statuses a handler set itself; a reply that already
    // has a body, such as a 401, must be left alone.
    if (!res.body.empty()) return;
    const char* message = res.status == 404   ? texts::kNotFound
                          : res.status == 413 ? texts::kTooLarge
                                              : texts::kBadRequest;
    Send(res, Fail(message, std::to_string(res.status), res.status));
  });
}

}  // namespace server

/*
 * Fills the roles screen from a single server answer. Start binds the scene first, because
 * GetRoles needs the card templates that Bind finds. GetRoles then copies the matching template
 * once per role into the shared parent ScrollView, and each copy starts its own picture load. A
 * failed request, an unreadable body and an answer without data all end in the same message.
 */
#include "home/roles.h"

#include "engine/engine.h"
#include "engine/scene_manager.h"
#include "foundation/records/json_mapping.h"
#include "platform/http/client.h"
#include "platform/log/log.h"

namespace {
// A failed list says so instead of leaving an empty screen.
constexpr const char* kListFailedText = "دریافت فهرست نقش‌ها ممکن نشد!";
}  // namespace

void Roles::Bind(engine::Binder& b) {
  BindCommon(b);
  const std::string content = "Canvas/List/Viewport/ScrollView";
  ScrollView = b.Obj(content);
  whiteCard = b.Obj(content + "/whiteCard");
  darkCard = b.Obj(content + "/darkCard");
  independentCard = b.Obj(content + "/independentCard");
  // The results are not kept: GetRoles finds these children again on each copy by the path below
  // the card, so both spellings must agree.
  for (const char* card : {"/whiteCard", "/darkCard", "/independentCard"}) {
    b.Comp<engine::Image>(content + card + "/Mask/Front/Avatar");
    b.Comp<engine::Label>(content + card + "/Mask/Front/Name");
    b.Comp<engine::Label>(content + card + "/Mask/Front/Description");
  }
  failure = b.Comp<engine::Label>("Canvas/failure");
}

void Roles::Start() {
  engine::Binder binder(engine().scenes());
  Bind(binder);
  for (auto& missing : binder.missing()) platform::log::Error("Roles scene lacks " + missing);
  StartRoutine(GetRoles());
}

engine::Routine Roles::GetRoles() {
  auto send = services_.app.http->Send(Api().Roles());
  platform::http::Response response = co_await send;
  std::optional<Models::Response::General> general;
  if (response.ok()) {
    try {
      general = Models::Response::ParseGeneral(response.body);
    } catch (const std::exception& e) {
      platform::log::Debug(std::string("Roles not readable: ") + e.what());
    }
  }
  if (!general || !general->data) {
    if (failure) failure->text = kListFailedText;
    Show(loader, false);
    co_return;
  }
  auto& scenes = engine().scenes();
  const auto& data = *general->data;
  for (auto [list, card] : {std::pair{&data.whites, whiteCard}, std::pair{&data.darks, darkCard},
                            std::pair{&data.independents, independentCard}}) {
    // A group absent from the answer, or a template the scene lacks, skips that group alone.
    if (!*list || !card) continue;
    for (const Models::Response::Role& role : **list) {
      engine::Object* copy = scenes.Instantiate(*card, ScrollView);
      // The load runs as a routine of its own, so it gets an object reference instead of a raw
      // pointer.
      StartRoutine(LoadImage(role.icon, copy->Find("Mask/Front/Avatar")->ref(), false));
      copy->Find<engine::Label>("Mask/Front/Name")->text = role.in_game.value_or("");
      copy->Find<engine::Label>("Mask/Front/Description")->text = role.description.value_or("");
      copy->SetActive(true);
    }
  }
  Show(loader, false);
}

/*
 * Gives the home screen's side screens their common plumbing. BindCommon has to run before
 * ShowStatusBar, which paints the bar in the colour read from the grey image. The helpers reach
 * the store, HTTP client and scene changer through services_.
 */
#include "account/side_screen.h"

#include "engine/engine.h"
#include "foundation/api/picture.h"
#include "foundation/format/android_utility.h"
#include "foundation/format/internal_helper.h"
#include "foundation/scene/change_scene.h"
#include "platform/screen/screen.h"

void SideScreen::BindCommon(engine::Binder& b) {
  loader = b.Obj("Canvas/loader");
  if (auto* g = b.Comp<engine::Image>("Canvas/grey")) grey = g->color;
  auto* back = b.Comp<engine::Button>("Canvas/TopBar/back");
  if (back && object()) back->onClick.AddListener([this] { Back(); });
}

void SideScreen::Back() { services_.app.change_scene->ChangeStatic(ChangeScene::kHomepage); }

void SideScreen::ShowStatusBar() {
  if (services_.screen) services_.screen->SetFullScreen(false);
  foundation::AndroidUtility::ShowStatusBar(grey);
}

foundation::api::Endpoints SideScreen::Api() const {
  return foundation::api::Endpoints(*services_.app.store, services_.base_address());
}

// The crash reporter is passed on only when `report` is set; a null one keeps failures unreported.
engine::Routine SideScreen::LoadImage(std::optional<std::string> address, engine::ObjectRef target,
                                      bool report) {
  auto load = foundation::api::LoadImage(*services_.app.http, std::move(address), std::move(target),
                                         report ? services_.app.crash : nullptr);
  co_await load;
}

// A null object is ignored, so callers can pass scene references that were not found.
void SideScreen::Show(engine::Object* o, bool shown) {
  if (!o) return;
  o->SetActive(shown);
  engine().MarkDirty();
}

std::string SideScreen::Digits(const std::string& text) {
  return foundation::InternalHelper::ConvertToPersianNumber(text);
}

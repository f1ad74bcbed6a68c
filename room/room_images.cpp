/*
 * Downloads pictures into the room's images and fills the profile card from the server. Role and
 * banner pictures are awaited here, so their failures are reported and the old sprite stays, while
 * other images are handed to a separate routine. Both GetData overloads build a request and leave
 * the rest to ProfileCard.
 */
#include <charconv>

#include "engine/engine.h"
#include "foundation/api/endpoints.h"
#include "foundation/api/picture.h"
#include "foundation/api/texts.h"
#include "foundation/format/store_keys.h"
#include "foundation/records/json_mapping.h"
#include "platform/crash/reporter.h"
#include "platform/http/client.h"
#include "platform/prefs/prefs.h"
#include "room/room_controller.h"

namespace room {

namespace keys = foundation::keys;

namespace {

// The url and target are taken by value so they live in the coroutine until the download ends; the
// client is a reference and must outlast it.
engine::Routine LoadInto(platform::http::Client& http, Text url, engine::ObjectRef target,
                         platform::crash::Reporter* crash) {
  co_await foundation::api::LoadImage(http, std::move(url), std::move(target), crash);
}

// A float as its shortest decimal text (50, 66.66667).
std::string ShortestText(float v) {
  char buf[32];
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, v);
  // to_chars writes no terminating zero, hence the string is built from both ends.
  return ec == std::errc() ? std::string(buf, end) : std::to_string(v);
}

}  // namespace

void LoadingRoom::LoadImage(engine::Image* target, Text url) {
  if (!target || !target->object() || !url) return;
  StartRoutine(LoadInto(http(), std::move(url), target->object()->ref(), context_.app.crash));
}

void LoadingRoom::LoadCustomImage(Text url, engine::Image* target) { LoadImage(target, std::move(url)); }

engine::Routine LoadingRoom::LoadRoleImage() {
  foundation::api::PictureResult picture =
      co_await foundation::api::DownloadPicture(http(), store().GetString(keys::kRoleAvatar));
  if (!picture.ok()) {
    ReportError(std::string(foundation::api::kImageFailurePrefix) + picture.error);
    co_return;
  }
  avatar->sprite = picture.sprite;
  ingameAvatar->sprite = picture.sprite;
  // Set only after both images have the sprite; a failed download returns earlier and leaves the
  // flag alone.
  _loaded = true;
}

engine::Routine LoadingRoom::LoadBannerImage(engine::Object* target) {
  foundation::api::PictureResult picture =
      co_await foundation::api::DownloadPicture(http(), context_.banner_url);
  if (!picture.ok()) {
    ReportError(std::string(foundation::api::kImageFailurePrefix) + picture.error);
    co_return;
  }
  // The picture goes on the first child, so a target without children is left as it was.
  if (!target || target->child_count() == 0) co_return;
  if (auto* image = target->child(0)->Get<engine::Image>()) image->sprite = picture.sprite;
  target->SetActive(true);
}

engine::Routine LoadingRoom::GetData(int32_t seat) { co_await ProfileCard(api().AuthGet(seat), 1403); }

engine::Routine LoadingRoom::GetData(std::string connection) {
  co_await ProfileCard(api().AuthGet(connection), 1404);
}

engine::Task<> LoadingRoom::ProfileCard(platform::http::Request request, int32_t reference_year) {
  platform::http::Response response = co_await http().Send(std::move(request));
  if (!response.ok()) co_return;
  General answer = Models::Response::ParseGeneral(response.body);
  // A refusal hides the card, whereas a failed request above leaves it untouched.
  if (!answer.status) {
    profileBox->SetActive(false);
    co_return;
  }
  // Missing data becomes an empty record, so the card still fills with defaults such as "0" plays.
  const Data d = answer.data.value_or(Data{});
  profileName->text = d.name.value_or("");
  score->text = (d.wins ? std::to_string(*d.wins) : "0") + " امتیاز";
  // With 1403 passed in and a birthdate of 1380, the card shows 23.
  age->text = std::to_string(reference_year - d.birthdate.value_or(0)) + " ساله";
  totalMatches->text = (d.plays ? std::to_string(*d.plays) : "0") + " بازی";
  wins->text = (d.win_percent ? ShortestText(*d.win_percent) : "0") + " برد";
  // Shown last, so the card never opens with the previous player's texts.
  profileBox->SetActive(true);
}

}  // namespace room

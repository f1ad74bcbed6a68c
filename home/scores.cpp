/*
 * Shows the leaderboard of one period and reloads it whenever another is chosen. Start binds the
 * scene and opens the daily list; the four buttons go through the same Period, which tints the
 * buttons, shows the loader and starts GetData under a new serial. GetData fills the player's own
 * line and rebuilds the rows from the template, unless a newer serial has been given out
 * meanwhile.
 */
#include "home/scores.h"

#include "engine/engine.h"
#include "engine/scene_manager.h"
#include "foundation/records/json_mapping.h"
#include "platform/http/client.h"
#include "platform/log/log.h"

namespace {
constexpr engine::Color kChosen{1, 0.78f, 0.3f, 1};
}  // namespace

void Scores::Bind(engine::Binder& b) {
  BindCommon(b);
  profilePicture = b.Comp<engine::Image>("Canvas/Own/ProfileMask/profilePicture");
  profileName = b.Comp<engine::Label>("Canvas/Own/profileName");
  score = b.Comp<engine::Label>("Canvas/Own/Score/score");
  scrollRect = b.Comp<engine::ScrollList>("Canvas/scrollRect");
  parent = b.Obj("Canvas/scrollRect/Viewport/parent");
  players = b.Obj("Canvas/scrollRect/Viewport/parent/players");
  b.Comp<engine::Image>("Canvas/scrollRect/Viewport/parent/players/Profile/Image");
  b.Comp<engine::Label>("Canvas/scrollRect/Viewport/parent/players/Profile name/Text");
  b.Comp<engine::Label>("Canvas/scrollRect/Viewport/parent/players/Score/Text");
  daily = b.Comp<engine::Button>("Canvas/Periods/daily");
  weekly = b.Comp<engine::Button>("Canvas/Periods/weekly");
  monthly = b.Comp<engine::Button>("Canvas/Periods/monthly");
  total = b.Comp<engine::Button>("Canvas/Periods/total");
  if (!object()) return;
  if (daily) daily->onClick.AddListener([this] { DailyFunction(); });
  if (weekly) weekly->onClick.AddListener([this] { WeeklyFunction(); });
  if (monthly) monthly->onClick.AddListener([this] { MonthlyFunction(); });
  if (total) total->onClick.AddListener([this] { TotalFunction(); });
}

void Scores::Start() {
  engine::Binder binder(engine().scenes());
  Bind(binder);
  for (auto& missing : binder.missing()) platform::log::Error("Scores scene lacks " + missing);
  ShowStatusBar();
  Period("daily");
}

// Each call takes the next serial. If weekly gets 2 and monthly 3 before weekly answers, the
// weekly routine finds 2 against 3 and stops without touching the rows or hiding the loader
// monthly still needs.
void Scores::Period(const std::string& period) {
  period_ = period;
  // Building a pair turns each literal into a plain character pointer, so names of different
  // lengths fit one list. The comparison below still goes by content, as period is a std::string.
  for (auto [name, button] : {std::pair{"daily", daily}, std::pair{"weekly", weekly},
                              std::pair{"monthly", monthly}, std::pair{"total", total}}) {
    if (!button) continue;
    if (auto* image = button->object()->Get<engine::Image>())
      image->color = period == name ? kChosen : engine::Color::White();
  }
  Show(loader, true);
  StartRoutine(GetData(period, ++serial_));
}

// The period is taken by value because the routine can outlive the caller's string, often a
// temporary made from a literal.
engine::Routine Scores::GetData(std::string period, int serial) {
  auto send = services_.app.http->Send(Api().Statistics(period));
  platform::http::Response response = co_await send;
  if (serial != serial_) co_return;  // a later press owns the list and the loader
  std::optional<Models::Response::General> general;
  if (response.ok()) {
    platform::log::Debug(response.body);
    try {
      general = Models::Response::ParseGeneral(response.body);
    } catch (const std::exception& e) {
      platform::log::Debug(std::string("Leaderboard not readable: ") + e.what());
    }
  }
  // Without usable data the earlier rows and own line stay as they are, and only the loader goes
  // away.
  if (general && general->data) {
    const auto& data = *general->data;
    profileName->text = data.name.value_or("");
    score->text = Digits(data.wins.value_or(0));
    StartRoutine(LoadImage(data.avatar, profilePicture->object()->ref(), true));
    auto& scenes = engine().scenes();
    // The template players lies under the same parent and is spared only by being inactive, so it
    // must stay inactive in the scene. Its copies are activated below and are therefore cleared on
    // the next load.
    for (auto& row : parent->children())
      if (row->active_self()) scenes.Destroy(row.get());
    if (data.players) {
      for (const Models::Response::Players& player : *data.players) {
        engine::Object* row = scenes.Instantiate(*players, parent);
        row->rect.scale_x = row->rect.scale_y = 1;
        StartRoutine(LoadImage(player.avatar, row->Find("Profile/Image")->ref(), true));
        row->Find<engine::Label>("Profile name/Text")->text = player.name.value_or("");
        // A missing win count leaves the field blank, whereas the player's own missing count above
        // shows as 0.
        row->Find<engine::Label>("Score/Text")->text = player.won_count ? Digits(*player.won_count) : "";
        row->set_name(player.name.value_or(""));
        row->SetActive(true);
      }
    }
    ScrollToTop();
  }
  Show(loader, false);
}

void Scores::ScrollToTop() {
  // Our list counts 0 as its top.
  if (scrollRect) scrollRect->scroll = 0;
  engine().MarkDirty();
}

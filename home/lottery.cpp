/*
 * Runs the prize wheel, whose result is known before it turns. Start fills the prize table, labels
 * the slots and asks the server, and CheckLottery keeps a usable prize in drawn_ and enables the
 * button. A press goes through ShowGift to Spin, which plays the turn to that slot, and then to
 * Charge, which claims the prize. Success stores the new balances and clears drawn_; a failure
 * leaves it set, so a claim can be repeated.
 */
#include "home/lottery.h"

#include "engine/engine.h"
#include "foundation/format/internal_helper.h"
#include "foundation/format/store_keys.h"
#include "foundation/records/json_mapping.h"
#include "platform/http/client.h"
#include "platform/log/log.h"
#include "platform/prefs/prefs.h"

namespace keys = foundation::keys;

namespace {
constexpr const char* kTurnText = "بچرخون";
// The wheel's look turns a little less than this, so it has stopped when the claim is sent.
constexpr double kSpinSeconds = 6;
constexpr const char* kCreditFailedText = "ثبت جایزه انجام نشد، دوباره امتحان کنید.";
constexpr engine::Color kFailure = engine::Color::Red();

// Gives nothing both for a failed request and for an unreadable body. Charge relies on this to
// tell a claim without an answer from one the server refused.
std::optional<Models::Response::General> Parse(const platform::http::Response& response) {
  if (!response.ok()) return std::nullopt;
  platform::log::Debug(response.body);
  try {
    return Models::Response::ParseGeneral(response.body);
  } catch (const std::exception& e) {
    platform::log::Debug(std::string("Lottery answer not readable: ") + e.what());
    return std::nullopt;
  }
}
}  // namespace

// Several lookups drop their result; those labels and icons are found again by name in Start,
// CheckLottery and Charge.
void Lottery::Bind(engine::Binder& b) {
  BindCommon(b);
  turnButton = b.Comp<engine::Button>("Canvas/turnButton");
  b.Comp<engine::Label>("Canvas/turnButton/Text");
  revolver = b.Comp<engine::Animator>("Canvas/Wheel/revolver");
  gifts = b.Children("Canvas/Wheel/revolver/gifts", 8);
  for (auto* gift : gifts) {
    b.Comp<engine::Label>("Canvas/Wheel/revolver/gifts/" + gift->name() + "/Amount");
    b.Comp<engine::Image>("Canvas/Wheel/revolver/gifts/" + gift->name() + "/Icon");
  }
  coin = b.SpriteNamed("coin");
  gem = b.SpriteNamed("gem");
  giftBox = b.Obj("Canvas/giftBox");
  b.Comp<engine::Label>("Canvas/giftBox/Text");
  b.Comp<engine::Image>("Canvas/giftBox/Icon");
  if (turnButton && object()) turnButton->onClick.AddListener([this] { ShowGift(); });
}

void Lottery::Start() {
  items = {{1, {100, "coins"}}, {2, {200, "coins"}}, {3, {10, "gems"}},    {4, {300, "coins"}},
           {5, {400, "coins"}}, {6, {20, "gems"}},   {7, {1000, "coins"}}, {8, {3000, "coins"}}};
  engine::Binder binder(engine().scenes());
  Bind(binder);
  for (auto& missing : binder.missing()) platform::log::Error("Lottery scene lacks " + missing);
  // Slots count from 0 and prizes from 1, so the order of the gifts must follow the prize numbers:
  // slot 2 shows prize 3, 10 gems.
  for (size_t k = 0; k < gifts.size() && k < items.size(); ++k) {
    const auto& [amount, kind] = items[static_cast<int>(k) + 1];
    gifts[k]->Find<engine::Label>("Amount")->text = Digits(amount);
    auto* icon = gifts[k]->Find<engine::Image>("Icon");
    icon->sprite = kind == "coins" ? coin : gem;
    icon->color = engine::Color::White();
  }
  StartRoutine(CheckLottery());
}

engine::Routine Lottery::CheckLottery() {
  auto send = services_.app.http->Send(Api().AuthCheckLottery());
  platform::http::Response response = co_await send;
  turnButton->object()->Find<engine::Label>("Text")->text = kTurnText;
  auto general = Parse(response);
  drawn_.reset();
  if (general && general->data) {
    const auto& data = *general->data;
    platform::log::Debug("lottery: " + data.response.value_or("null"));
    // The prize must also exist in the table. A 9 is ignored and the button stays off; otherwise
    // the lookup in Spin would add an empty entry to the map.
    if (data.response == "usable" && data.prize && items.count(*data.prize)) drawn_ = *data.prize;
  }
  turnButton->interactable = drawn_.has_value();
  Show(loader, false);
}

void Lottery::ShowGift() {
  if (!drawn_) return;
  // One press, one claim: the button stays off until the claim fails.
  turnButton->interactable = false;
  StartRoutine(Spin(*drawn_));
}

engine::Routine Lottery::Spin(int prize) {
  Show(giftBox, false);
  // The animation is chosen by name, "To3" for prize 3, so each prize number needs its own.
  revolver->Play("To" + std::to_string(prize));
  auto turning = engine::seconds(kSpinSeconds);
  co_await turning;
  const auto& [amount, kind] = items[prize];
  StartRoutine(Charge(kind, amount));
}

engine::Routine Lottery::Charge(std::string kind, int32_t amount) {
  Show(loader, true);
  auto send = services_.app.http->Send(Api().AuthAddLotteryCredit(kind, amount));
  platform::http::Response response = co_await send;
  auto general = Parse(response);
  auto* text = giftBox->Find<engine::Label>("Text");
  auto* icon = giftBox->Find<engine::Image>("Icon");
  // The server's totals replace the stored balances; the amount won is not added here and only
  // appears in the text.
  if (general && general->status && general->data) {
    auto& store = *services_.app.store;
    store.SetInt(keys::kCoins, general->data->coins);
    store.SetInt(keys::kGems, general->data->gems.value_or(0));
    text->text = "تبریک! " + Digits(amount) + " " + (kind == "coins" ? "سکه" : "الماس") + " برنده شدید.";
    text->color = engine::Color::White();
    icon->sprite = kind == "coins" ? coin : gem;
    icon->object()->SetActive(true);
    drawn_.reset();
  } else {
    // The server's own message is preferred when it refused; otherwise the general text asks the
    // player to try again.
    text->text = general && !general->status && general->error && general->error->message
                     ? *general->error->message
                     : kCreditFailedText;
    text->color = kFailure;
    icon->object()->SetActive(false);
    // A claim the server did not take can be sent again; a refusal (already used) cannot.
    turnButton->interactable = !general;
  }
  // Shown in both cases, because the box also carries the failure text.
  Show(giftBox, true);
  Show(loader, false);
}

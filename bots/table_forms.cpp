// The answer forms of the night roles and the bomb: each is answered once per step through its own
// widgets (the code typed into its field, then its button), so the room's handlers send the answer.
#include <algorithm>
#include <array>

#include "bots/screen_driver.h"
#include "bots/table_player.h"

namespace bots {

namespace forms = controls::forms;

namespace {
// What a Zodiak writes to the town.
constexpr std::array<const char*, 4> kLetters = {"امشب نوبت کیست؟", "من همه جا هستم", "شهر در خطر است",
                                                 "به زودی می بینمتان"};
}  // namespace

std::string TablePlayer::PickCode() {
  return std::to_string(1 + PickIndex(static_cast<size_t>(std::max(1, odds.bomb_codes))));
}

void TablePlayer::AnswerForms() {
  if (driver_.Pressable(forms::kBombSend) && !Decided("bomb-code")) {
    const std::string code = PickCode();
    driver_.Type(forms::kBombCode, code);
    Press(forms::kBombSend, "bomb code " + code);
  }
  if (driver_.Pressable(forms::kKeeperYes) && driver_.Pressable(forms::kKeeperNo) && !Decided("keeper")) {
    const bool takes = Chance(odds.keeper_takes_bomb);
    Press(takes ? forms::kKeeperYes : forms::kKeeperNo, takes ? "keeper takes the guess" : "keeper declines");
  }
  if (driver_.Pressable(forms::kGuessSend) && !Decided("guess-code")) {
    const std::string code = PickCode();
    driver_.Type(forms::kGuessCode, code);
    Press(forms::kGuessSend, "code guessed " + code);
  }
  if (driver_.Pressable(forms::kLetterSend) && !Decided("letter")) {
    driver_.Type(forms::kLetter, kLetters[PickIndex(kLetters.size())]);
    Press(forms::kLetterSend, "letter sent");
  }
  if (driver_.Pressable(forms::kNostraMafia) && driver_.Pressable(forms::kNostraCitizen) && !Decided("nostra")) {
    const bool mafia = Chance(0.5);
    Press(mafia ? forms::kNostraMafia : forms::kNostraCitizen, mafia ? "nostra plays with the mafia" : "nostra plays with the citizens");
  }
  if (auto roles = PressableChildren(forms::kSixSenseRoles); !roles.empty() && !Decided("six-sense")) {
    const std::string& role = roles[PickIndex(roles.size())];
    Press(role, "six sense guesses " + role.substr(role.rfind('/') + 1));
  }
}

}  // namespace bots

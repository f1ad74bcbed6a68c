// The home screen ("Homepage"): the player's balances and picture, the side menu, navigation, the
// support chat and invitation, notifications, the push channel and voice set-up, and the ranked game
// entry with the check for an unfinished game. The friendly lobbies, scenario and account actions of
// this screen are further methods of this class, in their own files.
#pragma once

#include <memory>
#include <string>

#include "account/screen_services.h"
#include "engine/behaviour.h"
#include "engine/binder.h"
#include "engine/components.h"
#include "engine/routine.h"
#include "foundation/records/records.h"

class Homepage : public engine::Behaviour {
 public:
  explicit Homepage(ScreenServices services) : services_(std::move(services)) {}

  // Binds the scene references; in a running scene also wires this file's buttons.
  void Bind(engine::Binder& binder);

  void Start() override;
  engine::Routine StartSequence();
  void InitializePush();

  void Menu();
  void GoProfile();
  void GoRoles();
  void GoHistories();
  void GoScores();
  void GoLottery();
  void GoEducation();
  void GoSupport();
  void Call(const std::string& problem);
  void GoAffiliation();
  void SendNotification(const std::string& message);
  void ShowNotification();
  void CloseSmallBoxes();
  engine::Routine LoadImage();

  // Ranked game entry.
  void PlayScoreGame();
  engine::Routine GetGames();
  void CloseGames();
  engine::Routine CheckOpenGames();
  engine::Routine CloseOpenGames();
  engine::Routine StartGame();
  void PickGame(const Models::Response::Games& game);
  void ReturnToGame(const Models::Response::Games& game);
  void AbandonGame();

  // The support chat address for `problem` (what Call opens).
  std::string SupportLink(const std::string& problem);
  // The invitation text GoAffiliation copies.
  std::string InvitationText();

  // The lobby list fetch flag of the friendly lobbies, shared by every home screen.
  static inline bool IsGetting = false;
  bool menu_opened() const { return _menuOpened; }

  // Scene references.
  engine::Image* profilePicture = nullptr;
  engine::Label* profileName = nullptr;
  engine::Label* coins = nullptr;
  engine::Label* gems = nullptr;
  engine::Label* starts = nullptr;
  engine::InputField* changeName = nullptr;
  engine::Button* scoreGame = nullptr;
  engine::Button* friendlyGame = nullptr;
  engine::Button* backToGame = nullptr;
  engine::Button* deleteGame = nullptr;
  engine::Animator* menuObj = nullptr;
  engine::Animator* bottomPanelObj = nullptr;
  engine::Object* changeNameBox = nullptr;
  engine::Object* createLobbyBox = nullptr;
  engine::Object* createScenarioBox = nullptr;
  engine::Object* passwordBox = nullptr;
  engine::Object* gamesList = nullptr;
  engine::Object* backToGameBox = nullptr;
  engine::Object* notification = nullptr;
  engine::Label* notificationText = nullptr;
  engine::Object* sampleContent = nullptr;
  engine::Object* loader = nullptr;
  engine::Color grey;

 private:
  engine::Routine Notify(std::string message, double seconds, bool set_text);
  engine::Routine LoadInto(std::optional<std::string> address, engine::ObjectRef target);
  void ShowPlayButtons();
  void Go(const char* scene);

  ScreenServices services_;
  bool _menuOpened = false;
};

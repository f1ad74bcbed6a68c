// The home screen ("Homepage"): the player's balances and picture, the side menu, navigation, the
// support chat and invitation, notifications, the push channel and voice set-up, and the ranked game
// entry with the check for an unfinished game. The friendly lobbies, scenario and account actions of
// this screen are further methods of this class, in their own files.
#pragma once

#include <map>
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

  // The voice service, retried a few times; false (and the player told) when it cannot start.
  engine::Task<bool> EnsureVoice();

  // Friendly lobbies.
  void PlayFriendlyGame();
  engine::Routine GetLobbies();
  void RefreshLobbies();
  void CloseLobby();
  void JoinLobby(const Models::Response::Games& lobby, engine::Button* button);
  void SubmitPassword();
  engine::Routine CheckPassword();
  void OpenCreateLobbyBox();
  void SubmitNewLobby(engine::Button* button);
  engine::Routine SubmitLobby(engine::Button* button);

  // Scenarios, the home side: the scenario list of the lobby creation box and the creation box.
  engine::Routine GetScenarios();
  void ScenarioChanged(engine::Button* editButton);
  void EditScenario();
  void OpenCreateScenario();
  void SubmitNewScenario(engine::Button* button);
  engine::Routine SubmitScenario(engine::Button* button);
  // The player's own scenarios by name (id, player count), filled by GetScenarios.
  struct OwnScenario {
    int32_t id = 0;
    int32_t players = 0;
  };
  const std::map<std::string, OwnScenario>& own_scenarios() const { return own_scenarios_; }

  // Account actions.
  void ChangeName();
  void SubmitNewName(engine::Button* button);
  engine::Routine SubmitName(engine::Button* button);
  void GoPromotions();
  void ClosePromo();
  void SendPromotions(engine::Button* button);
  engine::Routine SendPromoCode(engine::Button* button);
  void ShowLogout();
  void HideLogout();
  void Logout();
  engine::Routine LogoutAction();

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
  engine::Object* lobbyBox = nullptr;
  engine::Button* refreshLobbies = nullptr;
  engine::Object* lobbiesSampleContent = nullptr;
  engine::Dropdown* scnarios = nullptr;
  engine::Button* editScenario = nullptr;
  engine::Label* changeNameResult = nullptr;
  engine::Object* promoBox = nullptr;
  engine::Object* logoutObj = nullptr;
  engine::Object* loader = nullptr;
  engine::Color grey;

 private:
  engine::Routine Notify(std::string message, double seconds, bool set_text);
  engine::Routine LoadInto(std::optional<std::string> address, engine::ObjectRef target);
  void ShowPlayButtons();
  void Go(const char* scene);
  void BindBoxes(engine::Binder& b);
  static void SetLine(engine::Label* line, const std::string& text, engine::Color color);
  void ShowBalances();

  ScreenServices services_;
  bool _menuOpened = false;
  std::map<std::string, OwnScenario> own_scenarios_;
  bool edit_bound_ = false;
};

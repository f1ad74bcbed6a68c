// The sign-in screen ("Authentication"): start-up (version, title music, privacy terms, permissions,
// push set-up) and the phone sign-in in two stages, number then code, followed by the profile refresh
// of an existing account and the move to the home screen.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "account/screen_services.h"
#include "engine/behaviour.h"
#include "engine/binder.h"
#include "engine/components.h"
#include "engine/routine.h"
#include "platform/push/push.h"

class LoginCredentials : public engine::Behaviour {
 public:
  explicit LoginCredentials(ScreenServices services);
  ~LoginCredentials() override;

  // Binds the scene references; in a running scene also wires the buttons.
  void Bind(engine::Binder& binder);

  void Start() override;
  void OnDestroy() override;

  engine::Routine StartUp();
  engine::Routine CheckAccess();
  void AcceptPrivacy();

  void RegisterButton();
  engine::Routine Register();
  void ChangeButton();
  engine::Routine updateLocal();

  void OnTokenReceived(platform::push::PushService& sender,
                       const platform::push::TokenReceivedEventArgs& token);
  void OnMessageReceived(platform::push::PushService& sender,
                         const platform::push::MessageReceivedEventArgs& message);

  // The push service's default instance, kept once its dependencies are confirmed (process-wide).
  static inline const platform::push::App* App = nullptr;

  // Permissions asked for, in this order.
  static const std::vector<std::string>& RequiredPermissions();

  // Scene references.
  engine::InputField* phone = nullptr;
  engine::InputField* token = nullptr;
  engine::Label* response = nullptr;
  engine::Label* version = nullptr;
  engine::Object* step1 = nullptr;
  engine::Object* step2 = nullptr;
  engine::Object* privacy = nullptr;
  engine::Button* submit = nullptr;
  engine::Button* change = nullptr;
  engine::Button* accept = nullptr;  // the privacy panel's accept button
  engine::AudioSource* music = nullptr;
  std::vector<std::shared_ptr<engine::AudioClip>> clips;
  engine::Object* loader = nullptr;
  engine::Color grey;

 private:
  engine::Task<> NumberStage();
  engine::Task<> CodeStage();
  void ShowResponse(const std::string& text, engine::Color color);
  static void Show(engine::Object* o, bool shown);
  static void Show(engine::Component* c, bool shown);

  ScreenServices services_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
  platform::push::HandlerId token_handler_ = 0;
  platform::push::HandlerId message_handler_ = 0;
};

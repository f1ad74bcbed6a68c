// The profile completion panel of the sign-in screen: name, birth year, gender and one of eight preset
// avatars, saved to the server; then the home screen.
#pragma once

#include <string>
#include <vector>

#include "account/screen_services.h"
#include "engine/behaviour.h"
#include "engine/binder.h"
#include "engine/components.h"
#include "engine/routine.h"

class Step2 : public engine::Behaviour {
 public:
  explicit Step2(ScreenServices services) : services_(std::move(services)) {}

  // Binds the scene references; in a running scene also wires the buttons.
  void Bind(engine::Binder& binder);

  // Runs when the panel first becomes active.
  void Start() override;

  void saveGender(const std::string& gender);
  void savePicture(int id);
  void Save();
  engine::Routine updateUser();

  // Scene references.
  engine::Label* notification = nullptr;
  engine::InputField* name = nullptr;
  engine::InputField* birthdate = nullptr;
  engine::Object* step2 = nullptr;
  engine::Button* submit = nullptr;
  engine::Button* man = nullptr;
  engine::Button* woman = nullptr;
  std::vector<engine::Button*> avatarsArray;  // preset numbers 1 to 8, in order
  engine::AudioSource* music = nullptr;
  engine::Object* loader = nullptr;

 private:
  void Notify(const std::string& text, engine::Color color);
  engine::Routine LoadPreset(std::string address, engine::ObjectRef target);
  ScreenServices services_;
};

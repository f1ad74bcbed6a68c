// The profile screen ("Profile"): the player's statistics as the server holds them, the avatar, the
// choice among the presets allowed for the player's gender, and the upload of an own picture.
#pragma once

#include <string>
#include <vector>

#include "account/image_uploader.h"
#include "account/side_screen.h"

class Profile : public SideScreen {
 public:
  explicit Profile(ScreenServices services) : SideScreen(services), uploader_(std::move(services)) {}
  void Bind(engine::Binder& b);
  void Start() override;

  engine::Routine Opening();
  engine::Routine GetData();
  engine::Routine LoadProfileImage();
  void OpenAvatarsBox();
  void CloseAvatarBox();
  void savePicture(int id);
  engine::Routine updateUser(int id);
  void SendNotification(const std::string& message);

  engine::Image* profilePicture = nullptr;
  engine::Button* pictureButton = nullptr;  // the button around profilePicture
  engine::Label* score = nullptr;
  engine::Label* profileName = nullptr;
  engine::Label* age = nullptr;
  engine::Label* totalMatches = nullptr;
  engine::Label* darkWin = nullptr;
  engine::Label* whiteWin = nullptr;
  engine::Label* independentWin = nullptr;
  engine::Label* winningRate = nullptr;
  engine::Label* notificationText = nullptr;
  engine::Object* notification = nullptr;
  engine::Object* avatarBox = nullptr;
  engine::Object* cover = nullptr;
  engine::Object* male = nullptr;
  engine::Object* female = nullptr;
  std::vector<engine::Button*> avatarsArray;
  engine::Button* newAvatar = nullptr;

  ImageUploader& uploader() { return uploader_; }

 private:
  engine::Routine Notify(std::string message);
  void ShowError();
  ImageUploader uploader_;
};

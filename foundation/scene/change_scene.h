// Moving between screens by scene name. Every change leaves a "Static Scene" report with the name.
#pragma once

#include <string>

#include "engine/behaviour.h"
#include "engine/routine.h"

namespace engine {
class SceneManager;
}
namespace platform::crash {
class Reporter;
}

class ChangeScene {
 public:
  ChangeScene(engine::SceneManager& scenes, platform::crash::Reporter& reporter)
      : scenes_(scenes), reporter_(reporter) {}

  // Reports, then loads the scene in single mode (at the end of this frame).
  void ChangeStatic(const std::string& sceneName);
  // A routine for the calling screen to run: report now, wait, then load. It ends unfinished when
  // that screen goes away first.
  engine::Routine Change(std::string sceneName, double seconds);

  // The scene names of the screens.
  static constexpr const char* kAuthentication = "Authentication";
  static constexpr const char* kHomepage = "Homepage";
  static constexpr const char* kLoadingRoom = "LoadingRoom";
  static constexpr const char* kProfile = "Profile";
  static constexpr const char* kScenario = "Scenario";
  static constexpr const char* kRoles = "Roles";
  static constexpr const char* kHistories = "Histories";
  static constexpr const char* kScores = "Scores";
  static constexpr const char* kLottery = "Lottery";
  static constexpr const char* kEducation = "Education";

 private:
  void Report(const std::string& sceneName);
  engine::SceneManager& scenes_;
  platform::crash::Reporter& reporter_;
};

// Hides its object when an animation or a control calls CloseOnEnd; code never calls it.
class RunTime : public engine::DataComponent<RunTime> {
 public:
  const char* TypeName() const override { return "RunTime"; }
  void CloseOnEnd();
  // Lets scene files say {"type": "RunTime"}.
  static void RegisterSceneType();
};

/*
 * Reports a requested scene name before loading it, at once or after a wait, and lets a component
 * switch its own object off.
 */
#include "foundation/scene/change_scene.h"

#include "engine/object.h"
#include "engine/scene_file.h"
#include "engine/scene_manager.h"
#include "platform/crash/reporter.h"

void ChangeScene::Report(const std::string& sceneName) { reporter_.NotifyError("Static Scene", sceneName); }

void ChangeScene::ChangeStatic(const std::string& sceneName) {
  Report(sceneName);
  scenes_.Load(sceneName);
}

// The name is taken by value so that the coroutine still owns it after the wait.
engine::Routine ChangeScene::Change(std::string sceneName, double seconds) {
  Report(sceneName);
  co_await engine::seconds(seconds);
  scenes_.Load(sceneName);
}

void RunTime::CloseOnEnd() {
  if (object()) object()->SetActive(false);
}

void RunTime::RegisterSceneType() {
  engine::RegisterComponentType("RunTime", [](const std::string&) { return std::make_unique<RunTime>(); });
}

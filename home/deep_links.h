// The process-wide handler of links that open the application. Its object lives across scenes; a
// second copy destroys itself. A link "<anything>?<Screen>" opens that screen when it is one of the
// screens a signed-in player may open directly; any other link is kept and ignored.
#pragma once

#include <string>

#include "account/screen_services.h"
#include "engine/behaviour.h"

namespace engine {
class SceneManager;
}
namespace platform::deep_link {
class DeepLinkSource;
}

class ProcessDeepLinkMngr : public engine::Behaviour {
 public:
  ProcessDeepLinkMngr(ScreenServices services, platform::deep_link::DeepLinkSource* source)
      : services_(std::move(services)), source_(source) {}
  ~ProcessDeepLinkMngr() override;

  void Start() override;
  void onDeepLinkActivated(const std::string& url);

  static inline ProcessDeepLinkMngr* Instance = nullptr;
  std::string deeplinkURL;

 private:
  ScreenServices services_;
  platform::deep_link::DeepLinkSource* source_;
};

namespace home {
// Puts the handler's object into the running scenes (kept across loads).
void AttachDeepLinks(engine::SceneManager& scenes, const ScreenServices& services,
                     platform::deep_link::DeepLinkSource* source);
}  // namespace home

// Opens addresses with the desktop's handler (a browser, a messenger registered for tg://) via Qt.
#pragma once

#include <functional>

#include "platform/url_opener/url_opener.h"

namespace app {

class QtUrlOpener final : public platform::url_opener::UrlOpener {
 public:
  void OpenURL(const std::string& url) override;
  // Told when the desktop had no handler for the address (the app logs it).
  std::function<void(const std::string& url)> on_failure;
};

}  // namespace app

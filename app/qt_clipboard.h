// The system clipboard through Qt (the QApplication must exist while it is used).
#pragma once

#include "platform/clipboard/clipboard.h"

namespace app {

class QtClipboard final : public platform::clipboard::Clipboard {
 public:
  void SetText(const std::string& text) override;
  std::string GetText() const override;
};

}  // namespace app

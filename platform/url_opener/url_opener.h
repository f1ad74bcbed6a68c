// Opening an address through the operating system (a browser, a messenger's deep link). The desktop
// front end supplies a Qt one; headless runs record the addresses.
#pragma once

#include <string>
#include <vector>

namespace platform::url_opener {

class UrlOpener {
 public:
  virtual ~UrlOpener() = default;
  virtual void OpenURL(const std::string& url) = 0;
};

class RecordingUrlOpener final : public UrlOpener {
 public:
  void OpenURL(const std::string& url) override { opened_.push_back(url); }
  const std::vector<std::string>& opened() const { return opened_; }

 private:
  std::vector<std::string> opened_;
};

}  // namespace platform::url_opener

// Links that open the application ("mafia://open?Roles"): the one it was launched with and those that
// arrive while it runs.
#pragma once

#include <functional>
#include <string>

namespace platform::deep_link {

class DeepLinkSource {
 public:
  virtual ~DeepLinkSource() = default;
  // The address the application was opened with; empty when none.
  virtual std::string launch_url() const = 0;
  // Called on the main thread for each link that reopens the running application. Assigning
  // replaces the previous receiver.
  std::function<void(const std::string& url)> on_link;
};

// The desktop's and the headless form: the launch link comes from the command line; later links are
// handed in by the composition root (a second instance's message) or a test.
class StaticDeepLinkSource final : public DeepLinkSource {
 public:
  explicit StaticDeepLinkSource(std::string launch = {}) : launch_(std::move(launch)) {}
  std::string launch_url() const override { return launch_; }
  void Deliver(const std::string& url) {
    if (on_link) on_link(url);
  }

 private:
  std::string launch_;
};

}  // namespace platform::deep_link

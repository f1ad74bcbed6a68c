// The system clipboard. The desktop front end puts a Qt one in its place; headless runs keep the text.
#pragma once

#include <string>
#include <vector>

namespace platform::clipboard {

class Clipboard {
 public:
  virtual ~Clipboard() = default;
  virtual void SetText(const std::string& text) = 0;
  virtual std::string GetText() const = 0;
};

// Keeps the text in memory and every text ever copied, in order.
class RecordingClipboard final : public Clipboard {
 public:
  void SetText(const std::string& text) override { history_.push_back(text); }
  std::string GetText() const override { return history_.empty() ? std::string() : history_.back(); }
  const std::vector<std::string>& history() const { return history_; }

 private:
  std::vector<std::string> history_;
};

}  // namespace platform::clipboard

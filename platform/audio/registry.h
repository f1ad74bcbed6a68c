// Audio backends by name. The headless backend is always there, so a machine without a sound server
// (tests, CI, bots) still has a microphone that hears nothing and a speaker that records.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/audio/device.h"

namespace audio {

inline constexpr std::string_view kHeadlessBackend = "headless";

class AudioBackend {
 public:
  virtual ~AudioBackend() = default;
  virtual std::string name() const = 0;
  virtual std::vector<std::string> CaptureDevices() const = 0;
  virtual std::vector<std::string> PlaybackDevices() const = 0;
  // nullptr when the device cannot be opened. An empty name opens the default device.
  virtual std::unique_ptr<CaptureDevice> OpenCapture(std::string_view device) = 0;
  virtual std::unique_ptr<PlaybackDevice> OpenPlayback(std::string_view device) = 0;
};

class AudioRegistry {
 public:
  AudioRegistry();
  // Adds a backend, or replaces the one of the same name (except the headless one).
  void Register(std::unique_ptr<AudioBackend> backend);
  AudioBackend* Find(std::string_view name) const;
  AudioBackend& Headless() const { return *backends_.front(); }
  std::vector<std::string> Names() const;

 private:
  std::vector<std::unique_ptr<AudioBackend>> backends_;
};

}  // namespace audio

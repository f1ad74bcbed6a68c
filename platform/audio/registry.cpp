/*
 * Owns the audio backends and finds them by name in a short list. The constructor puts the
 * built-in headless backend first, and registering never moves or replaces it, which Headless
 * relies on when it returns the front entry.
 */
#include "platform/audio/registry.h"

#include "platform/audio/headless.h"

namespace audio {

namespace {
class HeadlessBackend final : public AudioBackend {
 public:
  std::string name() const override { return std::string(kHeadlessBackend); }
  std::vector<std::string> CaptureDevices() const override { return {"silence"}; }
  std::vector<std::string> PlaybackDevices() const override { return {"recorder"}; }
  std::unique_ptr<CaptureDevice> OpenCapture(std::string_view device) override {
    // Any device name is accepted and becomes the name of the new source.
    return std::make_unique<HeadlessSource>(device.empty() ? "silence" : std::string(device));
  }
  std::unique_ptr<PlaybackDevice> OpenPlayback(std::string_view device) override {
    return std::make_unique<HeadlessSink>(device.empty() ? "recorder" : std::string(device));
  }
};
}  // namespace

AudioRegistry::AudioRegistry() { backends_.push_back(std::make_unique<HeadlessBackend>()); }

void AudioRegistry::Register(std::unique_ptr<AudioBackend> backend) {
  if (!backend || backend->name() == kHeadlessBackend) return;
  for (auto& b : backends_) {
    if (b->name() == backend->name()) {
      // The replacement keeps the old position, but the old backend is destroyed, so pointers Find
      // returned for it must no longer be used.
      b = std::move(backend);
      return;
    }
  }
  backends_.push_back(std::move(backend));
}

AudioBackend* AudioRegistry::Find(std::string_view name) const {
  for (auto& b : backends_)
    if (b->name() == name) return b.get();
  return nullptr;
}

std::vector<std::string> AudioRegistry::Names() const {
  std::vector<std::string> names;
  for (auto& b : backends_) names.push_back(b->name());
  return names;
}

}  // namespace audio

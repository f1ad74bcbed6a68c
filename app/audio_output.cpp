#include "app/audio_output.h"

#include <QSoundEffect>
#include <QUrl>

#include "app/asset_library.h"

namespace app {

QtAudioBackend::QtAudioBackend() = default;
QtAudioBackend::~QtAudioBackend() = default;

void QtAudioBackend::Play(uint64_t key, const std::string& file, float volume, bool loop) {
  auto& voice = voices_[key];
  QUrl url = QUrl::fromLocalFile(QString::fromStdString(file));
  if (!voice || voice->source() != url) {
    voice = std::make_unique<QSoundEffect>();
    voice->setSource(url);
  } else {
    voice->stop();
  }
  voice->setLoopCount(loop ? QSoundEffect::Infinite : 1);
  voice->setVolume(volume);
  // Until the file is loaded play() is remembered and starts once it is.
  voice->play();
}

void QtAudioBackend::Stop(uint64_t key) {
  if (auto it = voices_.find(key); it != voices_.end()) it->second->stop();
}

void QtAudioBackend::SetVolume(uint64_t key, float volume) {
  if (auto it = voices_.find(key); it != voices_.end()) it->second->setVolume(volume);
}

AudioOutput::AudioOutput(AssetLibrary& assets, std::unique_ptr<AudioBackend> backend)
    : assets_(assets), backend_(std::move(backend)) {
  auto& hook = engine::audio_hook();
  hook.on_play = [this](const engine::AudioSource& s, const engine::AudioClip& c) { OnPlay(s, c); };
  hook.on_stop = [this](const engine::AudioSource& s) { OnStop(s); };
}

AudioOutput::~AudioOutput() {
  auto& hook = engine::audio_hook();
  hook.on_play = nullptr;
  hook.on_stop = nullptr;
  for (auto& [key, tracked] : sources_) backend_->Stop(key);
}

void AudioOutput::OnPlay(const engine::AudioSource& source, const engine::AudioClip& clip) {
  std::string file = assets_.ClipFile(clip);
  if (file.empty()) return;
  float volume = std::clamp(source.volume, 0.f, 1.f);
  // Play() has just restarted the source's clock; a one-shot leaves it alone. The hook does not say
  // which of the two called it, so a one-shot of the source's own clip on a stopped source, or in the
  // very frame it was started, counts as a restart.
  bool own_clip = source.clip && source.clip.get() == &clip && source.time() == 0;
  if (!own_clip) {
    // A one-shot plays over whatever the source plays, on a voice of its own.
    uint64_t key = (1ull << 63) | next_one_shot_++;
    if (next_one_shot_ > 16) next_one_shot_ = 1;  // a small pool is plenty for cues
    backend_->Play(key, file, volume, false);
    return;
  }
  uint64_t key = KeyOf(source);
  Tracked tracked{source.object() ? source.object()->ref() : engine::ObjectRef{}, &source, volume};
  sources_[key] = tracked;
  backend_->Play(key, file, source.mute ? 0.f : volume, source.loop);
}

void AudioOutput::OnStop(const engine::AudioSource& source) {
  uint64_t key = KeyOf(source);
  if (sources_.erase(key)) backend_->Stop(key);
}

void AudioOutput::Sync() {
  for (auto it = sources_.begin(); it != sources_.end();) {
    auto object = it->second.object.lock();
    // The source's object went with its scene: its sound goes too.
    if (!object || object->pending_destroy() || !object->engine()) {
      backend_->Stop(it->first);
      it = sources_.erase(it);
      continue;
    }
    const engine::AudioSource* source = nullptr;
    for (auto& c : object->components())
      if (c.get() == it->second.source) source = it->second.source;
    if (!source) {
      backend_->Stop(it->first);
      it = sources_.erase(it);
      continue;
    }
    float volume = source->mute ? 0.f : std::clamp(source->volume, 0.f, 1.f);
    if (volume != it->second.volume) {
      it->second.volume = volume;
      backend_->SetVolume(it->first, volume);
    }
    ++it;
  }
}

}  // namespace app

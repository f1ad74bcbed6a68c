// Sound for the scenes: the engine keeps clip time; this plays the files it names through Qt Multimedia
// (or records the plays, for headless runs and tests) via engine::audio_hook().
#pragma once

#include <QObject>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "engine/components.h"
#include "engine/object.h"

class QSoundEffect;

namespace app {

class AssetLibrary;

// Where sound goes. Keys name one playing voice (an audio source, or a one-shot).
class AudioBackend {
 public:
  virtual ~AudioBackend() = default;
  virtual void Play(uint64_t key, const std::string& file, float volume, bool loop) = 0;
  virtual void Stop(uint64_t key) = 0;
  virtual void SetVolume(uint64_t key, float volume) = 0;
};

// Qt Multimedia: one QSoundEffect per voice (WAV files, low latency, looping). Without a sound device
// the effects stay silent and the game goes on.
class QtAudioBackend final : public AudioBackend {
 public:
  QtAudioBackend();
  ~QtAudioBackend() override;
  void Play(uint64_t key, const std::string& file, float volume, bool loop) override;
  void Stop(uint64_t key) override;
  void SetVolume(uint64_t key, float volume) override;

 private:
  std::map<uint64_t, std::unique_ptr<QSoundEffect>> voices_;
};

// No device: keeps a record of what would have been heard.
class RecordingAudioBackend final : public AudioBackend {
 public:
  struct Event {
    enum Kind { Play, Stop, Volume } kind;
    uint64_t key;
    std::string file;
    float volume;
    bool loop;
  };
  void Play(uint64_t key, const std::string& file, float volume, bool loop) override {
    events.push_back({Event::Play, key, file, volume, loop});
  }
  void Stop(uint64_t key) override { events.push_back({Event::Stop, key, {}, 0, false}); }
  void SetVolume(uint64_t key, float volume) override {
    events.push_back({Event::Volume, key, {}, volume, false});
  }
  std::vector<Event> events;
};

// Installs itself as the engine's audio hook for its lifetime. Sync() runs once a frame: it follows
// volume and mute changes and stops the voices of sources whose object is gone.
class AudioOutput {
 public:
  AudioOutput(AssetLibrary& assets, std::unique_ptr<AudioBackend> backend);
  ~AudioOutput();
  AudioOutput(const AudioOutput&) = delete;
  AudioOutput& operator=(const AudioOutput&) = delete;

  void Sync();
  AudioBackend& backend() { return *backend_; }
  size_t voices() const { return sources_.size(); }

 private:
  struct Tracked {
    engine::ObjectRef object;
    const engine::AudioSource* source;
    float volume;
  };
  void OnPlay(const engine::AudioSource& source, const engine::AudioClip& clip);
  void OnStop(const engine::AudioSource& source);
  uint64_t KeyOf(const engine::AudioSource& source) const { return reinterpret_cast<uintptr_t>(&source); }

  AssetLibrary& assets_;
  std::unique_ptr<AudioBackend> backend_;
  std::map<uint64_t, Tracked> sources_;
  uint64_t next_one_shot_ = 1;
};

}  // namespace app

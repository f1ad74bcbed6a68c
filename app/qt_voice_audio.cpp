#include "app/qt_voice_audio.h"

#include <QAudioDevice>
#include <QAudioFormat>
#include <QAudioSink>
#include <QAudioSource>
#include <QIODevice>
#include <QMediaDevices>
#include <algorithm>
#include <cstring>
#include <vector>

#include "platform/audio/format.h"
#include "platform/audio/frame_buffer.h"
#include "platform/log/log.h"

namespace app {

namespace {

constexpr qint64 kFrameBytes = audio::kFrameSamples * sizeof(int16_t);
// Device buffers in 20 ms frames: bounded (a full one drops its oldest frame, a long one drains back to
// its target), so a stall on either side never leaves lasting delay.
constexpr size_t kBufferFrames = 4;
constexpr size_t kTargetFrames = 1;

QAudioFormat VoiceFormat() {
  QAudioFormat f;
  f.setSampleRate(audio::kSampleRate);
  f.setChannelCount(audio::kChannels);
  f.setSampleFormat(QAudioFormat::Int16);
  return f;
}

// Qt writes captured bytes here (on Qt's side); whole frames go into the bounded buffer that the voice
// audio thread reads.
class CaptureBridge final : public QIODevice {
 public:
  explicit CaptureBridge(audio::FrameBuffer& frames) : frames_(frames), partial_(audio::kFrameSamples) {
    open(QIODevice::WriteOnly);
  }
  qint64 readData(char*, qint64) override { return -1; }
  qint64 writeData(const char* data, qint64 len) override {
    const auto* samples = reinterpret_cast<const int16_t*>(data);
    const size_t n = static_cast<size_t>(len) / sizeof(int16_t);
    for (size_t i = 0; i < n; ++i) {
      partial_[filled_++] = samples[i];
      if (filled_ == partial_.size()) {
        frames_.Push(partial_);
        filled_ = 0;
      }
    }
    return len;
  }

 private:
  audio::FrameBuffer& frames_;
  std::vector<int16_t> partial_;
  size_t filled_ = 0;
};

// Qt pulls playback bytes from here; an empty buffer plays silence, so the device never stops.
class PlaybackBridge final : public QIODevice {
 public:
  explicit PlaybackBridge(audio::FrameBuffer& frames) : frames_(frames), current_(audio::kFrameSamples) {
    open(QIODevice::ReadOnly);
  }
  bool isSequential() const override { return true; }
  qint64 bytesAvailable() const override { return kFrameBytes + QIODevice::bytesAvailable(); }
  qint64 writeData(const char*, qint64) override { return -1; }
  qint64 readData(char* data, qint64 maxlen) override {
    auto* out = reinterpret_cast<int16_t*>(data);
    const size_t want = static_cast<size_t>(maxlen) / sizeof(int16_t);
    for (size_t i = 0; i < want; ++i) {
      if (pos_ == current_.size()) {
        if (!frames_.Pop(current_)) std::fill(current_.begin(), current_.end(), 0);
        pos_ = 0;
      }
      out[i] = current_[pos_++];
    }
    return static_cast<qint64>(want * sizeof(int16_t));
  }

 private:
  audio::FrameBuffer& frames_;
  std::vector<int16_t> current_;
  size_t pos_ = audio::kFrameSamples;
};

class QtMicrophone final : public audio::CaptureDevice {
 public:
  explicit QtMicrophone(const QAudioDevice& device)
      : name_(device.description().toStdString()),
        frames_(kBufferFrames, kTargetFrames),
        bridge_(frames_),
        source_(device, VoiceFormat()) {
    source_.setBufferSize(static_cast<qsizetype>(2 * kFrameBytes));
    source_.start(&bridge_);
  }
  ~QtMicrophone() override { source_.stop(); }
  bool ok() const { return source_.error() == QAudio::NoError; }

  std::string name() const override { return name_; }
  // Called on the voice audio thread: touches only the frame buffer.
  bool Read(std::span<int16_t> frame) override { return frames_.Pop(frame); }

 private:
  std::string name_;
  audio::FrameBuffer frames_;
  CaptureBridge bridge_;
  QAudioSource source_;
};

class QtSpeaker final : public audio::PlaybackDevice {
 public:
  explicit QtSpeaker(const QAudioDevice& device)
      : name_(device.description().toStdString()),
        frames_(kBufferFrames, kTargetFrames),
        bridge_(frames_),
        sink_(device, VoiceFormat()) {
    sink_.setBufferSize(static_cast<qsizetype>(2 * kFrameBytes));
    sink_.start(&bridge_);
  }
  ~QtSpeaker() override { sink_.stop(); }
  bool ok() const { return sink_.error() == QAudio::NoError; }

  std::string name() const override { return name_; }
  // Called on the voice audio thread: touches only the frame buffer.
  void Write(std::span<const int16_t> frame) override { frames_.Push(frame); }

 private:
  std::string name_;
  audio::FrameBuffer frames_;
  PlaybackBridge bridge_;
  QAudioSink sink_;
};

}  // namespace

std::unique_ptr<audio::CaptureDevice> OpenQtMicrophone() {
  QAudioDevice device = QMediaDevices::defaultAudioInput();
  if (device.isNull() || !device.isFormatSupported(VoiceFormat())) {
    platform::log::Info("no microphone that takes 48 kHz mono: the voice input stays silent");
    return nullptr;
  }
  auto mic = std::make_unique<QtMicrophone>(device);
  if (!mic->ok()) return nullptr;
  return mic;
}

std::unique_ptr<audio::PlaybackDevice> OpenQtSpeaker() {
  QAudioDevice device = QMediaDevices::defaultAudioOutput();
  if (device.isNull() || !device.isFormatSupported(VoiceFormat())) {
    platform::log::Info("no speaker that takes 48 kHz mono: voice is not played");
    return nullptr;
  }
  auto speaker = std::make_unique<QtSpeaker>(device);
  if (!speaker->ok()) return nullptr;
  return speaker;
}

}  // namespace app

#include "app/qt_voice_audio.h"

#include <QAudioDevice>
#include <QAudioFormat>
#include <QAudioSink>
#include <QAudioSource>
#include <QIODevice>
#include <QMediaDevices>
#include <cstring>

#include "platform/audio/format.h"
#include "platform/log/log.h"

namespace app {

namespace {

constexpr qint64 kFrameBytes = audio::kFrameSamples * sizeof(int16_t);
// More than this much waiting input is latency we would never catch up on: drop the oldest.
constexpr qint64 kMaxBacklogBytes = 5 * kFrameBytes;

QAudioFormat VoiceFormat() {
  QAudioFormat f;
  f.setSampleRate(audio::kSampleRate);
  f.setChannelCount(audio::kChannels);
  f.setSampleFormat(QAudioFormat::Int16);
  return f;
}

class QtMicrophone final : public audio::CaptureDevice {
 public:
  explicit QtMicrophone(const QAudioDevice& device)
      : name_(device.description().toStdString()), source_(device, VoiceFormat()) {
    source_.setBufferSize(static_cast<qsizetype>(8 * kFrameBytes));
    io_ = source_.start();
  }
  ~QtMicrophone() override { source_.stop(); }
  bool ok() const { return io_ != nullptr; }

  std::string name() const override { return name_; }
  bool Read(std::span<int16_t> frame) override {
    if (!io_) return false;
    qint64 available = io_->bytesAvailable();
    if (available > kMaxBacklogBytes) {
      io_->skip(available - kFrameBytes);
      available = io_->bytesAvailable();
    }
    if (available < kFrameBytes) return false;
    qint64 got = io_->read(reinterpret_cast<char*>(frame.data()), kFrameBytes);
    return got == kFrameBytes;
  }

 private:
  std::string name_;
  QAudioSource source_;
  QIODevice* io_ = nullptr;
};

class QtSpeaker final : public audio::PlaybackDevice {
 public:
  explicit QtSpeaker(const QAudioDevice& device)
      : name_(device.description().toStdString()), sink_(device, VoiceFormat()) {
    sink_.setBufferSize(static_cast<qsizetype>(8 * kFrameBytes));
    io_ = sink_.start();
  }
  ~QtSpeaker() override { sink_.stop(); }
  bool ok() const { return io_ != nullptr; }

  std::string name() const override { return name_; }
  void Write(std::span<const int16_t> frame) override {
    // A full device buffer means playback fell behind: this frame is dropped, not queued.
    if (!io_ || sink_.bytesFree() < kFrameBytes) return;
    io_->write(reinterpret_cast<const char*>(frame.data()), static_cast<qint64>(frame.size_bytes()));
  }

 private:
  std::string name_;
  QAudioSink sink_;
  QIODevice* io_ = nullptr;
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

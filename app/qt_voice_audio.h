// The desktop's microphone and speaker for the voice service, through Qt Multimedia: 48 kHz mono
// 16-bit, read and written 20 ms at a time on the main thread (Qt's own audio thread fills and drains
// the device buffers behind the QIODevice).
#pragma once

#include <memory>

#include "platform/audio/device.h"

namespace app {

// Null when there is no input or output device, or it cannot take the voice format (no sound server,
// a headless machine): the caller falls back to the headless devices.
std::unique_ptr<audio::CaptureDevice> OpenQtMicrophone();
std::unique_ptr<audio::PlaybackDevice> OpenQtSpeaker();

}  // namespace app

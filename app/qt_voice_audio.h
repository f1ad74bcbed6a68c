// The desktop's microphone and speaker for the voice service, through Qt Multimedia: 48 kHz mono
// 16-bit. The voice audio thread reads and writes 20 ms frames through bounded frame buffers; Qt fills
// and drains those on its side (capture pushed into a bridge device, playback pulled from one).
#pragma once

#include <memory>

#include "platform/audio/device.h"

namespace app {

// Null when there is no input or output device, or it cannot take the voice format (no sound server,
// a headless machine): the caller falls back to the headless devices.
std::unique_ptr<audio::CaptureDevice> OpenQtMicrophone();
std::unique_ptr<audio::PlaybackDevice> OpenQtSpeaker();

}  // namespace app

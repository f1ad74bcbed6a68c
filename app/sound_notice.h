// A player whose machine has no sound device hears neither the music nor the narration nor the other
// players: a short notice over the window says so, instead of a silent table that looks broken.
#pragma once

#include <QString>

class QWidget;
class QLabel;

namespace app {

// True when Qt finds no audio output device (no sound card, no sound server).
bool NoSoundDevice();

// The notice's words.
QString SoundNoticeText();

// Shows the notice along the top of `window` for `seconds`, then removes it. Returns the label (owned
// by the window) so a caller may look at it.
QLabel* ShowSoundNotice(QWidget& window, int seconds = 8);

}  // namespace app

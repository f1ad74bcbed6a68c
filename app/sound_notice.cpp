/*
 * Checks for an audio output and puts a timed Persian message over a window; showing it makes no
 * check itself, so that is the caller's part.
 */
#include "app/sound_notice.h"

#include <QAudioDevice>
#include <QLabel>
#include <QMediaDevices>
#include <QTimer>
#include <QWidget>

#include "app/persian_text.h"

namespace app {

bool NoSoundDevice() { return QMediaDevices::audioOutputs().isEmpty() || QMediaDevices::defaultAudioOutput().isNull(); }

QString SoundNoticeText() {
  return QString::fromUtf8("دستگاه صدا پیدا نشد: موسیقی و صدای بازیکنان پخش نمی‌شود.");
}

QLabel* ShowSoundNotice(QWidget& window, int seconds) {
  auto* label = new QLabel(SoundNoticeText(), &window);
  label->setObjectName("soundNotice");
  label->setFont(UiFont(15, true));
  label->setAlignment(Qt::AlignCenter);
  label->setWordWrap(true);
  label->setLayoutDirection(Qt::RightToLeft);
  // Clicks on the notice reach what lies under it.
  label->setAttribute(Qt::WA_TransparentForMouseEvents);
  label->setStyleSheet("QLabel { background: rgba(20, 20, 20, 230); color: #ffd54f; border-radius: 8px; padding: 8px; }");
  const int margin = 12;
  // An 800-pixel window gives a width of 776; below 124 the width stays 100.
  label->setGeometry(margin, margin, std::max(100, window.width() - 2 * margin), 56);
  label->show();
  label->raise();
  // With the label as context, the callback is dropped if the window deletes the label first.
  QTimer::singleShot(seconds * 1000, label, [label] { label->deleteLater(); });
  return label;
}

}  // namespace app

// A window destroyed from outside (another X client, a crashed window manager) sends no close request:
// without this the client would run on with no window, holding its room seat and voice channel, and the
// launcher would keep the whole stack up. On X11 the window's own DestroyNotify ends the event loop, so
// the screens' quit handlers run as they do after a close.
#pragma once

#include <QAbstractNativeEventFilter>
#include <QWindow>

namespace app {

class QuitOnWindowGone : public QAbstractNativeEventFilter {
 public:
  explicit QuitOnWindowGone(QWindow* window);
  ~QuitOnWindowGone() override;

  bool nativeEventFilter(const QByteArray& type, void* message, qintptr* result) override;

 private:
  QWindow* window_;
  bool quitting_ = false;
};

}  // namespace app

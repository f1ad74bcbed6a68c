/*
 * Ends the Qt event loop with code 0 once the watched X11 window is destroyed. The filter always
 * returns false, so Qt still handles the event itself.
 */
#include "app/quit_on_window_gone.h"

#include <xcb/xcb.h>

#include <QCoreApplication>
#include <QTimer>
#include <iostream>

namespace app {

QuitOnWindowGone::QuitOnWindowGone(QWindow* window) : window_(window) {
  QCoreApplication::instance()->installNativeEventFilter(this);
}

QuitOnWindowGone::~QuitOnWindowGone() {
  if (auto* app = QCoreApplication::instance()) app->removeNativeEventFilter(this);
}

bool QuitOnWindowGone::nativeEventFilter(const QByteArray& type, void* message, qintptr*) {
  if (quitting_ || type != "xcb_generic_event_t" || !window_) return false;
  auto* event = static_cast<const xcb_generic_event_t*>(message);
  // The top bit marks events sent by another client; masking it leaves the event type.
  if ((event->response_type & 0x7f) != XCB_DESTROY_NOTIFY) return false;
  auto* destroyed = reinterpret_cast<const xcb_destroy_notify_event_t*>(event);
  if (destroyed->window != static_cast<xcb_window_t>(window_->winId())) return false;
  quitting_ = true;
  std::cerr << "[app] the window was destroyed without a close request: quitting\n";
  // Queued, so Qt finishes this event before the loop ends.
  QTimer::singleShot(0, QCoreApplication::instance(), [] { QCoreApplication::exit(0); });
  return false;
}

}  // namespace app

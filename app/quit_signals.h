// SIGINT and SIGTERM end the Qt event loop like closing the window does, so the screens' quit handlers
// run (a player leaves the room channel and the voice server) instead of the process just dying.
// The handler only writes a byte to a pipe; the main thread reads it through a socket notifier.
#pragma once

#include <QObject>
#include <memory>

class QSocketNotifier;

namespace app {

class QuitOnSignals : public QObject {
  Q_OBJECT

 public:
  QuitOnSignals();
  ~QuitOnSignals() override;

  // The signal that asked to quit (0 when none did).
  int received() const { return received_; }

 private:
  void Drain();

  std::unique_ptr<QSocketNotifier> notifier_;
  int received_ = 0;
};

}  // namespace app

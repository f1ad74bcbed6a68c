/*
 * Turns SIGINT and SIGTERM into an exit of the Qt event loop, which needs an existing
 * QCoreApplication by the time Drain runs.
 */
#include "app/quit_signals.h"

#include <fcntl.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QSocketNotifier>
#include <csignal>

namespace app {

namespace {
// Static, since a signal handler is given no object; later instances reuse the open pipe.
int pipe_fds[2] = {-1, -1};

void OnSignal(int signal) {
  unsigned char byte = static_cast<unsigned char>(signal);
  [[maybe_unused]] auto n = write(pipe_fds[1], &byte, 1);
}
}  // namespace

QuitOnSignals::QuitOnSignals() {
  // Non-blocking ends lets Drain's loop stop at an empty pipe and keep the handler from hanging on
  // a full one.
  if (pipe_fds[0] < 0 && pipe2(pipe_fds, O_CLOEXEC | O_NONBLOCK) != 0) return;
  notifier_ = std::make_unique<QSocketNotifier>(pipe_fds[0], QSocketNotifier::Read);
  connect(notifier_.get(), &QSocketNotifier::activated, this, [this] { Drain(); });
  struct sigaction action = {};
  action.sa_handler = OnSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGTERM, &action, nullptr);
}

QuitOnSignals::~QuitOnSignals() {
  // A second Ctrl-C during the goodbye ends the process the usual way.
  signal(SIGINT, SIG_DFL);
  signal(SIGTERM, SIG_DFL);
}

void QuitOnSignals::Drain() {
  unsigned char byte = 0;
  while (read(pipe_fds[0], &byte, 1) == 1) received_ = byte;
  // The shell's convention: SIGTERM, 15, exits with 143.
  QCoreApplication::exit(128 + received_);
}

}  // namespace app

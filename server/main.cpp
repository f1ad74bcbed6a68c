// mafia-server: the local game server. Flags: see --help; "mafia-server operator" for the operator's
// commands (pictures awaiting approval, promotion codes).
#include <signal.h>

#include <cstdio>
#include <iostream>
#include <string>
#include <thread>
#include <vector>

#include "server/app.h"
#include "server/config.h"
#include "server/log.h"
#include "server/operator.h"

int main(int argc, char** argv) {
  if (argc > 1 && std::string(argv[1]) == "operator")
    return server::RunOperator(std::vector<std::string>(argv + 2, argv + argc), std::cout, std::cerr);
  std::string error;
  auto config = server::ParseFlags(argc, argv, &error);
  if (!config) {
    std::fprintf(stderr, "%s", error.c_str());
    return error.rfind("usage", 0) == 0 ? 0 : 2;
  }
  // Termination signals are taken by one thread with sigwait, so stopping never runs inside a
  // signal handler; every other thread inherits the blocked mask.
  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGTERM);
  sigaddset(&signals, SIGINT);
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);
  signal(SIGPIPE, SIG_IGN);

  server::App app(*config);
  if (!app.Init(&error)) {
    server::LogError("cannot start: " + error);
    return 1;
  }
  std::thread stopper([&app, signals] {
    int received = 0;
    sigwait(&signals, &received);
    server::LogInfo("stopping");
    app.Stop();
  });
  stopper.detach();
  if (!app.Run(&error)) {
    server::LogError(error);
    return 1;
  }
  return 0;
}

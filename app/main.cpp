// mafia-client: the desktop client. The service flags (services/service_options.h) are taken out first; the
// rest goes to the view's own parser (client_options.h). The screens and their services are installed
// by InstallGameScreens.
#include <iostream>
#include <stdexcept>
#include <string>
#include <vector>

#include "app/client_app.h"
#include "app/deep_link_relay.h"
#include "app/install_screens.h"
#include "services/service_options.h"

int main(int argc, char** argv) {
  services::SplitOptions split = services::ParseServiceOptions(std::vector<std::string>(argv + 1, argv + argc));
  if (split.help || !split.error.empty()) {
    if (!split.error.empty()) std::cerr << split.error << "\n";
    std::cerr << app::ClientUsage() << services::ServiceUsage();
    return split.help ? 0 : 2;
  }
  // A link for a client already running on this data folder goes to it; this start ends there.
  if (!split.services.deep_link.empty()) {
    std::string data = split.services.data_dir.empty() ? services::DefaultDataDir() : split.services.data_dir;
    if (app::HandOverLink(app::LinkSocketPath(data), split.services.deep_link)) {
      std::cout << "mafia-client: link handed to the running client\n";
      return 0;
    }
  }
  // Qt keeps pointers into argv for the life of the application.
  std::vector<std::string> words{argv[0]};
  words.insert(words.end(), split.rest.begin(), split.rest.end());
  std::vector<char*> rest;
  for (auto& w : words) rest.push_back(w.data());
  rest.push_back(nullptr);
  int rest_count = static_cast<int>(words.size());

  const services::ServiceOptions services = split.services;
  try {
    return app::RunClient(rest_count, rest.data(),
                          [&services](engine::Engine& engine, const app::ClientOptions& view) {
                            return app::InstallGameScreens(engine, view, services);
                          });
  } catch (const std::exception& e) {
    std::cerr << "mafia-client: " << e.what() << "\n";
    return 1;
  }
}

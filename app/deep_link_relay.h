// One running client per data folder takes the links: a second start with a "mafia://" address (the
// desktop's URL handler starts one per click) hands the address to the first over a local socket in
// the data folder and ends; the first opens it as if it had been launched with it.
#pragma once

#include <QObject>
#include <functional>
#include <memory>
#include <string>

class QLocalServer;

namespace app {

// The socket's path for a data folder.
std::string LinkSocketPath(const std::string& data_dir);

// Gives `url` to the client listening at `socket_path`; false when none listens (this one goes on).
// Plain POSIX: it runs before the Qt application exists.
bool HandOverLink(const std::string& socket_path, const std::string& url);

class DeepLinkRelay : public QObject {
  Q_OBJECT

 public:
  // Listens at `socket_path` (a stale socket left by a crashed client is replaced); each line a
  // second instance sends reaches `on_link` on the main thread.
  DeepLinkRelay(const std::string& socket_path, std::function<void(const std::string&)> on_link);
  ~DeepLinkRelay() override;

  bool listening() const;

 private:
  void Accept();

  std::unique_ptr<QLocalServer> server_;
  std::function<void(const std::string&)> on_link_;
};

}  // namespace app

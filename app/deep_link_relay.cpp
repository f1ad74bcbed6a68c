/*
 * Carries links from a newly started client to one already running, over a Unix socket with one
 * link per line. HandOverLink is the sending end, in plain socket calls that need no Qt event
 * loop; DeepLinkRelay is the receiving end. Build the relay only after HandOverLink has failed,
 * because its constructor clears away a socket path it cannot listen on.
 */
#include "app/deep_link_relay.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <QLocalServer>
#include <QLocalSocket>
#include <cstring>
#include <filesystem>

namespace app {

namespace {
// A link is one short line; anything longer is not one.
constexpr qint64 kMaxLink = 2048;
}  // namespace

std::string LinkSocketPath(const std::string& data_dir) {
  return (std::filesystem::path(data_dir) / "links.sock").string();
}

bool HandOverLink(const std::string& socket_path, const std::string& url) {
  sockaddr_un address{};
  // Leaves room for the closing zero, which the copy below includes.
  if (socket_path.size() >= sizeof(address.sun_path)) return false;
  address.sun_family = AF_UNIX;
  std::memcpy(address.sun_path, socket_path.c_str(), socket_path.size() + 1);
  int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  bool sent = false;
  if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0) {
    std::string line = url + "\n";
    // MSG_NOSIGNAL turns a vanished reader into an error instead of a SIGPIPE that ends the
    // process. Success means the kernel took the whole line, not that the relay has read it.
    sent = send(fd, line.data(), line.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(line.size());
  }
  close(fd);
  return sent;
}

DeepLinkRelay::DeepLinkRelay(const std::string& socket_path, std::function<void(const std::string&)> on_link)
    : server_(std::make_unique<QLocalServer>()), on_link_(std::move(on_link)) {
  // Only this user's processes may hand links in.
  server_->setSocketOptions(QLocalServer::UserAccessOption);
  const QString path = QString::fromStdString(socket_path);
  if (!server_->listen(path)) {
    // Nobody answered the hand-over, so the socket is a crashed client's leftover.
    QLocalServer::removeServer(path);
    server_->listen(path);
  }
  connect(server_.get(), &QLocalServer::newConnection, this, [this] { Accept(); });
}

DeepLinkRelay::~DeepLinkRelay() {
  if (server_) server_->close();
}

bool DeepLinkRelay::listening() const { return server_ && server_->isListening(); }

void DeepLinkRelay::Accept() {
  // One signal may stand for several waiting connections.
  while (QLocalSocket* socket = server_->nextPendingConnection()) {
    connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
    connect(socket, &QLocalSocket::readyRead, this, [this, socket] {
      // A line still without its newline stays buffered until more arrives.
      while (socket->canReadLine()) {
        std::string line = socket->readLine(kMaxLink).trimmed().toStdString();
        if (!line.empty() && on_link_) on_link_(line);
      }
      // Caps what a sender can pile up without a newline: 3000 such bytes exceed 2048 and the
      // connection is dropped.
      if (socket->bytesAvailable() > kMaxLink) socket->abort();
    });
  }
}

}  // namespace app

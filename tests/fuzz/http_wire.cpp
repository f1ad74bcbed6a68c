/*
 * Makes one request over a plain loopback TCP socket and turns whatever comes back into a status,
 * a body or an error text. The request bytes go out unaltered, and the reply is gathered until the
 * peer closes or the time runs out. Only then is it parsed, so a reply cut short by the deadline
 * still yields the status and body it holds.
 */
#include "tests/fuzz/http_wire.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>

namespace fuzzing {

WireAnswer Exchange(int port, const std::string& request, int timeout_ms) {
  WireAnswer answer;
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return answer;
  int one = 1;
  setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<uint16_t>(port));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    answer.error = std::string("connect: ") + std::strerror(errno);
    close(fd);
    return answer;
  }
  // The deadline is fixed once, so each poll waits only for what remains of it and a server that
  // trickles bytes cannot stretch the exchange.
  auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  auto left = [&] {
    auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now()).count();
    return static_cast<int>(ms < 0 ? 0 : ms);
  };
  size_t sent = 0;
  while (sent < request.size()) {
    ssize_t n = send(fd, request.data() + sent, request.size() - sent, MSG_NOSIGNAL);
    if (n <= 0) break;  // the server may answer (and close) before reading everything
    sent += static_cast<size_t>(n);
  }
  std::string in;
  char buf[16384];
  while (left() > 0) {
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, left()) <= 0) break;
    ssize_t n = recv(fd, buf, sizeof buf, 0);
    if (n <= 0) break;
    in.append(buf, static_cast<size_t>(n));
  }
  close(fd);
  // "HTTP/1.1 " is 9 characters, so 12 bytes are the least that hold a three-digit status:
  // "HTTP/1.1 404" gives 404 from offset 9.
  if (in.rfind("HTTP/1.1 ", 0) != 0 || in.size() < 12) {
    answer.error = in.empty() ? (left() > 0 ? "closed without an answer" : "timed out") : "not HTTP: " + in.substr(0, 64);
    return answer;
  }
  answer.status = std::atoi(in.c_str() + 9);
  size_t split = in.find("\r\n\r\n");
  if (split != std::string::npos) answer.body = in.substr(split + 4);
  return answer;
}

}  // namespace fuzzing

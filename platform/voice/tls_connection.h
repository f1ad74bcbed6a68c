// A non-blocking TLS client connection on one TCP socket, driven by the frame loop: OpenSSL works on
// memory buffers and this class moves the bytes with recv/send, so nothing blocks and a peer that
// vanishes cannot raise SIGPIPE.
#pragma once

#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>

#include <memory>
#include <string>
#include <string_view>

typedef struct ssl_ctx_st SSL_CTX;
typedef struct ssl_st SSL;

namespace voice {

// The trust configuration shared by every connection to one server.
class TlsContext {
 public:
  // Trusts only `trusted_cert_file` when given, else the system's certificates. Throws when the file
  // cannot be read.
  explicit TlsContext(const std::string& trusted_cert_file);
  ~TlsContext();
  TlsContext(const TlsContext&) = delete;
  TlsContext& operator=(const TlsContext&) = delete;
  SSL_CTX* get() const { return ctx_; }

 private:
  SSL_CTX* ctx_ = nullptr;
};

class TlsConnection {
 public:
  enum class State { kConnecting, kHandshaking, kOpen, kClosed };

  // Starts connecting to `addr`. The peer's certificate must chain to the context's trust and name
  // `expected_name` (a DNS name or an IP address text).
  TlsConnection(const TlsContext& ctx, const sockaddr_storage& addr, socklen_t addr_len,
                const std::string& expected_name);
  ~TlsConnection();
  TlsConnection(const TlsConnection&) = delete;
  TlsConnection& operator=(const TlsConnection&) = delete;

  State state() const { return state_; }
  const std::string& error() const { return error_; }

  // What to wait for before the next Step.
  pollfd PollEntry() const;
  // Moves bytes after the wait; appends decrypted input to `in` (also on the step that finds the
  // connection closed). Returns false once closed.
  bool Step(short revents, std::string& in);
  // Queues application data; sent once the handshake is done.
  void Send(std::string_view bytes);
  void Close();

 private:
  void Fail(const std::string& why);
  void Handshake();
  void PumpRead(std::string& in);
  void PumpWrite();
  void FlushNetwork();
  void ReadSocket(std::string& in);

  int fd_ = -1;
  SSL* ssl_ = nullptr;
  State state_ = State::kConnecting;
  std::string error_;
  std::string app_out_;  // plaintext waiting for the handshake
  std::string net_out_;  // ciphertext waiting for the socket
};

}  // namespace voice

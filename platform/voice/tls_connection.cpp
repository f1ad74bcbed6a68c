/*
 * Runs a TLS client over a non-blocking socket, moving from connecting through handshaking to
 * open, and to closed from any of them. Step drives it: received ciphertext goes into a memory BIO
 * and comes out decrypted in the caller's string. Outgoing plaintext waits in app_out_ until TLS
 * can take it, then becomes records in net_out_, which FlushNetwork sends as far as the socket
 * allows. Errors end in Fail, which closes the socket, and the caller learns of them from Step's
 * false result or the closed state.
 */
#include "platform/voice/tls_connection.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/tcp.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <stdexcept>

#include "platform/voice/client_identity.h"

namespace voice {

namespace {
// Empties the thread's error queue as well as reading it: SSL_get_error consults that queue, so a
// leftover entry could make a later call look failed.
std::string OpenSslError() {
  unsigned long e = ERR_get_error();
  ERR_clear_error();
  if (!e) return "unknown TLS error";
  char buf[256];
  ERR_error_string_n(e, buf, sizeof buf);
  return buf;
}

// The write side of the TLS object: ciphertext goes straight into the connection's socket queue (a
// memory BIO would hold a copy of every record, to be read back out before sending).
int QueueWrite(BIO* bio, const char* data, int len) {
  if (len <= 0) return 0;
  static_cast<std::string*>(BIO_get_data(bio))->append(data, static_cast<size_t>(len));
  return len;
}

// OpenSSL flushes the write BIO during the handshake and takes 0 for a failure, so flush must
// answer 1 although there is nothing to do.
long QueueCtrl(BIO*, int cmd, long, void*) { return cmd == BIO_CTRL_FLUSH ? 1 : 0; }

// Built once and shared by all connections; it is never freed. If creation fails, it stays null
// and each connection fails in its constructor.
BIO_METHOD* QueueMethod() {
  static BIO_METHOD* method = [] {
    BIO_METHOD* m = BIO_meth_new(BIO_get_new_index() | BIO_TYPE_SOURCE_SINK, "socket queue");
    if (m) {
      BIO_meth_set_write(m, QueueWrite);
      BIO_meth_set_ctrl(m, QueueCtrl);
    }
    return m;
  }();
  return method;
}

bool IsIpAddress(const std::string& s) {
  in6_addr a6;
  in_addr a4;
  return inet_pton(AF_INET, s.c_str(), &a4) == 1 || inet_pton(AF_INET6, s.c_str(), &a6) == 1;
}
}  // namespace

TlsContext::TlsContext(const std::string& trusted_cert_file) {
  ctx_ = SSL_CTX_new(TLS_client_method());
  if (!ctx_) throw std::runtime_error("TLS context: " + OpenSslError());
  SSL_CTX_set_min_proto_version(ctx_, TLS1_2_VERSION);
  // With peer verification on, a certificate that does not check out fails the handshake itself,
  // so the connection never reaches kOpen.
  SSL_CTX_set_verify(ctx_, SSL_VERIFY_PEER, nullptr);
  bool loaded = trusted_cert_file.empty()
                    ? SSL_CTX_set_default_verify_paths(ctx_) == 1
                    : SSL_CTX_load_verify_locations(ctx_, trusted_cert_file.c_str(), nullptr) == 1;
  if (!loaded) {
    std::string why = OpenSslError();
    // Freed by hand because a destructor does not run for an object whose constructor throws.
    SSL_CTX_free(ctx_);
    ctx_ = nullptr;
    throw std::runtime_error("cannot load trusted certificates" +
                             (trusted_cert_file.empty() ? std::string() : " from " + trusted_cert_file) +
                             ": " + why);
  }
  try {
    InstallGeneratedIdentity(ctx_);
  } catch (...) {
    SSL_CTX_free(ctx_);
    ctx_ = nullptr;
    throw;
  }
}

TlsContext::~TlsContext() {
  if (ctx_) SSL_CTX_free(ctx_);
}

// Only starts the connection and does not throw for socket or TLS errors: they leave the object
// closed with the reason in error_. A non-blocking connect normally returns EINPROGRESS, and Step
// picks up its result.
TlsConnection::TlsConnection(const TlsContext& ctx, const sockaddr_storage& addr, socklen_t addr_len,
                             const std::string& expected_name) {
  fd_ = socket(addr.ss_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd_ < 0) {
    Fail(std::string("socket: ") + std::strerror(errno));
    return;
  }
  int one = 1;
  // Voice frames are small and late ones are useless: never hold them back.
  setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  if (connect(fd_, reinterpret_cast<const sockaddr*>(&addr), addr_len) != 0 && errno != EINPROGRESS) {
    Fail(std::string("connect: ") + std::strerror(errno));
    return;
  }
  ssl_ = SSL_new(ctx.get());
  if (!ssl_) {
    Fail("TLS: " + OpenSslError());
    return;
  }
  BIO* wbio = QueueMethod() ? BIO_new(QueueMethod()) : nullptr;
  if (!wbio) {
    Fail("TLS: " + OpenSslError());
    return;
  }
  // The BIO writes into this object's own net_out_, so the connection must stay at one address
  // while ssl_ lives.
  BIO_set_data(wbio, &net_out_);
  BIO_set_init(wbio, 1);
  // Hands both BIOs to ssl_, so SSL_free releases them too.
  SSL_set_bio(ssl_, BIO_new(BIO_s_mem()), wbio);
  SSL_set_connect_state(ssl_);
  // An address is matched against the certificate's IP entries and sent without a server name,
  // since that TLS extension carries only host names.
  if (IsIpAddress(expected_name)) {
    X509_VERIFY_PARAM_set1_ip_asc(SSL_get0_param(ssl_), expected_name.c_str());
  } else {
    SSL_set_tlsext_host_name(ssl_, expected_name.c_str());
    SSL_set1_host(ssl_, expected_name.c_str());
  }
}

TlsConnection::~TlsConnection() {
  if (ssl_) SSL_free(ssl_);
  if (fd_ >= 0) close(fd_);
}

// The first reason wins: later calls return at once, so a general message cannot overwrite the one
// that explains the failure. ssl_ stays allocated until the destructor, because callers further up
// the stack may still be using it.
void TlsConnection::Fail(const std::string& why) {
  if (state_ == State::kClosed) return;
  state_ = State::kClosed;
  error_ = why;
  if (fd_ >= 0) {
    close(fd_);
    fd_ = -1;
  }
}

void TlsConnection::Close() {
  if (state_ == State::kClosed) return;
  if (state_ == State::kOpen) {
    // Queues the closing alert, which gets one attempt at the socket; the server's own alert is
    // not awaited.
    SSL_shutdown(ssl_);
    FlushNetwork();
  }
  Fail("closed");
}

pollfd TlsConnection::PollEntry() const {
  // After Fail the descriptor is -1, which poll ignores.
  pollfd p{fd_, 0, 0};
  if (state_ == State::kClosed) return p;
  if (state_ == State::kConnecting) {
    p.events = POLLOUT;
  } else {
    p.events = POLLIN;
    if (!net_out_.empty()) p.events |= POLLOUT;
  }
  return p;
}

void TlsConnection::Send(std::string_view bytes) {
  if (state_ == State::kClosed) return;
  // The direct path needs an empty app_out_, or new bytes would overtake older ones. Before the
  // handshake is done, everything waits there.
  if (state_ == State::kOpen && app_out_.empty() && !bytes.empty()) {
    // The usual case, straight into one record without a copy; the record's queue takes it all.
    const int n = SSL_write(ssl_, bytes.data(), static_cast<int>(bytes.size()));
    if (n > 0) {
      bytes.remove_prefix(static_cast<size_t>(n));
    } else {
      const int e = SSL_get_error(ssl_, n);
      if (e != SSL_ERROR_WANT_READ && e != SSL_ERROR_WANT_WRITE) {
        Fail("TLS write: " + OpenSslError());
        return;
      }
    }
  }
  app_out_.append(bytes);
  if (state_ == State::kOpen) {
    PumpWrite();
    FlushNetwork();
  }
}

bool TlsConnection::Step(short revents, std::string& in) {
  if (state_ == State::kClosed) return false;
  if (state_ == State::kConnecting) {
    if (!(revents & (POLLOUT | POLLERR | POLLHUP))) return true;
    int err = 0;
    socklen_t len = sizeof err;
    // Writability only says that the connect has ended; SO_ERROR says whether it succeeded.
    getsockopt(fd_, SOL_SOCKET, SO_ERROR, &err, &len);
    if (err != 0) {
      Fail(std::string("connect: ") + std::strerror(err));
      return false;
    }
    state_ = State::kHandshaking;
    // The client speaks first, so this queues its hello. Nothing is flushed here: PollEntry sees
    // net_out_ filled and asks for POLLOUT, and the next Step sends it.
    Handshake();
    return state_ != State::kClosed;
  }
  if (revents & (POLLIN | POLLERR | POLLHUP)) ReadSocket(in);
  // Comes after the socket read and before the decrypting, so that data arriving right behind the
  // server's last handshake message is delivered in this same step.
  if (state_ == State::kHandshaking) Handshake();
  // SSL_read costs even when it finds nothing, and the connection is stepped every 20 ms whether or not
  // a byte came: decrypt only when there is something to decrypt.
  if (state_ == State::kOpen && (BIO_ctrl_pending(SSL_get_rbio(ssl_)) > 0 || SSL_has_pending(ssl_)))
    PumpRead(in);
  if (state_ == State::kOpen) PumpWrite();
  FlushNetwork();
  return state_ != State::kClosed;
}

void TlsConnection::ReadSocket(std::string& in) {
  char buf[16384];
  for (;;) {
    ssize_t n = recv(fd_, buf, sizeof buf, 0);
    if (n > 0) {
      BIO_write(SSL_get_rbio(ssl_), buf, static_cast<int>(n));
      continue;
    }
    if (n == 0) {
      // Decrypt what already arrived (a Reject, say) before reporting the close.
      if (state_ == State::kOpen) PumpRead(in);
      Fail("connection closed by the server");
      return;
    }
    if (errno == EINTR) continue;
    if (errno == EAGAIN || errno == EWOULDBLOCK) return;
    Fail(std::string("recv: ") + std::strerror(errno));
    return;
  }
}

void TlsConnection::Handshake() {
  int r = SSL_do_handshake(ssl_);
  if (r == 1) {
    state_ = State::kOpen;
    // Sends on what the caller queued while the connection was being set up.
    PumpWrite();
    return;
  }
  int e = SSL_get_error(ssl_, r);
  if (e == SSL_ERROR_WANT_READ || e == SSL_ERROR_WANT_WRITE) return;
  // Asked first because a rejected certificate explains more than the generic handshake error it
  // causes.
  long verify = SSL_get_verify_result(ssl_);
  std::string why = verify != X509_V_OK
                        ? std::string("certificate rejected: ") + X509_verify_cert_error_string(verify)
                        : "TLS handshake: " + OpenSslError();
  FlushNetwork();  // let the server see our alert
  Fail(why);
}

void TlsConnection::PumpRead(std::string& in) {
  char buf[16384];
  for (;;) {
    int n = SSL_read(ssl_, buf, sizeof buf);
    if (n > 0) {
      in.append(buf, static_cast<size_t>(n));
      continue;
    }
    int e = SSL_get_error(ssl_, n);
    if (e == SSL_ERROR_WANT_READ || e == SSL_ERROR_WANT_WRITE) return;
    // The server ended the TLS session properly with a closing alert; other errors are reported as
    // read failures.
    if (e == SSL_ERROR_ZERO_RETURN) {
      Fail("connection closed by the server");
      return;
    }
    Fail("TLS read: " + OpenSslError());
    return;
  }
}

void TlsConnection::PumpWrite() {
  while (!app_out_.empty() && state_ == State::kOpen) {
    int n = SSL_write(ssl_, app_out_.data(), static_cast<int>(app_out_.size()));
    if (n > 0) {
      app_out_.erase(0, static_cast<size_t>(n));
      continue;
    }
    int e = SSL_get_error(ssl_, n);
    if (e == SSL_ERROR_WANT_READ || e == SSL_ERROR_WANT_WRITE) return;
    Fail("TLS write: " + OpenSslError());
    return;
  }
}

void TlsConnection::FlushNetwork() {
  if (!ssl_ || fd_ < 0) return;
  while (!net_out_.empty()) {
    // MSG_NOSIGNAL turns a write to a closed connection into an EPIPE error; otherwise SIGPIPE
    // would by default end the process.
    ssize_t sent = send(fd_, net_out_.data(), net_out_.size(), MSG_NOSIGNAL);
    if (sent > 0) {
      net_out_.erase(0, static_cast<size_t>(sent));
      continue;
    }
    if (sent < 0 && errno == EINTR) continue;
    // The socket is full: the rest stays in net_out_, and PollEntry asks for POLLOUT until it has
    // gone.
    if (sent < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return;
    Fail(std::string("send: ") + std::strerror(errno));
    return;
  }
}

}  // namespace voice

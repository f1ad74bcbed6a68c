/*
 * Plays the server side of MQTT 5 for one client at a time, on a loopback port chosen by the
 * system. Incoming traffic moves only when Pump is called: it accepts a connection, collects
 * bytes, cuts them into whole packets and hands each to Handle, which replies through Write.
 * Publish sends a message to the client on its own account. Drop closes the connection and resets
 * its state, and can be reached from within Write, Pump and Handle, so their callers look at
 * client_ again afterwards.
 */
#include "tests/fuzz/fake_broker.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <stdexcept>

namespace fuzzing {
namespace {

// Seven bits per byte, lowest first, with the top bit meaning "more follows": 300 becomes AC 02.
// The do loop makes a length of 0 still write one byte.
void AppendLength(std::string& out, size_t n) {
  do {
    uint8_t byte = n % 128;
    n /= 128;
    if (n) byte |= 0x80;
    out += static_cast<char>(byte);
  } while (n);
}

// High byte first. n must fit in 16 bits, as anything above is cut off.
void AppendU16(std::string& out, size_t n) {
  out += static_cast<char>((n >> 8) & 0xFF);
  out += static_cast<char>(n & 0xFF);
}

std::string Packet(uint8_t first, std::string_view body) {
  std::string out(1, static_cast<char>(first));
  AppendLength(out, body.size());
  out.append(body);
  return out;
}

// A variable byte integer inside a packet (property lengths); moves `pos`.
size_t ReadLength(std::string_view body, size_t& pos) {
  // Stops after four bytes or at the end of the body, so pos never passes the end here. AC 02
  // gives 44 + 2 * 128 = 300.
  size_t value = 0, shift = 0;
  while (pos < body.size() && shift < 28) {
    uint8_t b = static_cast<uint8_t>(body[pos++]);
    value |= static_cast<size_t>(b & 0x7F) << shift;
    if (!(b & 0x80)) break;
    shift += 7;
  }
  return value;
}

}  // namespace

FakeBroker::FakeBroker() {
  listener_ = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  int one = 1;
  setsockopt(listener_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  // The port stays zero, which lets the system pick a free one; getsockname then tells which it
  // was.
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (bind(listener_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || listen(listener_, 8) != 0)
    throw std::runtime_error("fake broker cannot listen");
  socklen_t len = sizeof addr;
  getsockname(listener_, reinterpret_cast<sockaddr*>(&addr), &len);
  port_ = ntohs(addr.sin_port);
}

FakeBroker::~FakeBroker() {
  Drop();
  if (listener_ >= 0) close(listener_);
}

// Unread bytes must go too, or the next client's first packet would be glued to the old one's
// rest. connections_ is left alone, as it counts across clients.
void FakeBroker::Drop() {
  if (client_ >= 0) close(client_);
  client_ = -1;
  connack_sent_ = false;
  subscribes_ = 0;
  in_.clear();
}

void FakeBroker::Write(std::string_view bytes) {
  while (client_ >= 0 && !bytes.empty()) {
    // MSG_NOSIGNAL turns a closed peer into an error instead of a signal that would end the
    // process. send may take only part of the bytes, hence the loop.
    ssize_t n = send(client_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (n > 0) {
      bytes.remove_prefix(static_cast<size_t>(n));
    } else if (n < 0 && (errno == EAGAIN || errno == EINTR)) {
      pollfd p{client_, POLLOUT, 0};
      poll(&p, 1, 100);
    } else {
      Drop();
    }
  }
}

bool FakeBroker::Publish(std::string_view topic, std::string_view payload) {
  if (!connected()) return false;
  std::string body;
  AppendU16(body, topic.size());
  body.append(topic);
  body += '\0';  // no properties
  body.append(payload);
  // 0x30 is PUBLISH at QoS 0, which is why the body has no packet identifier between topic and
  // properties.
  Write(Packet(0x30, body));
  // Asked again because a failed Write drops the client.
  return connected();
}

void FakeBroker::Pump() {
  // The listener does not block, so with nobody waiting this returns -1 and Pump goes on with the
  // current client.
  int fd = accept4(listener_, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
  if (fd >= 0) {
    Drop();  // one client at a time: a new connection replaces the old one
    client_ = fd;
    ++connections_;
    int one = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  }
  if (client_ < 0) return;
  char buf[65536];
  while (client_ >= 0) {
    ssize_t n = recv(client_, buf, sizeof buf, 0);
    if (n > 0) {
      in_.append(buf, static_cast<size_t>(n));
      continue;
    }
    if (n == 0 || (errno != EAGAIN && errno != EINTR)) Drop();
    break;
  }
  // Whole packets out of the buffer.
  while (client_ >= 0 && in_.size() >= 2) {
    // pos starts behind the type byte. The length takes at most four bytes, so pos stops at 5.
    size_t pos = 1, length = 0, shift = 0;
    bool complete = false;
    while (pos < in_.size() && pos < 5) {
      uint8_t b = static_cast<uint8_t>(in_[pos++]);
      length |= static_cast<size_t>(b & 0x7F) << shift;
      shift += 7;
      if (!(b & 0x80)) {
        complete = true;
        break;
      }
    }
    // The rest has not arrived yet; the bytes stay in in_ for the next Pump.
    if (!complete || in_.size() - pos < length) return;
    uint8_t first = static_cast<uint8_t>(in_[0]);
    // Copied out and erased before Handle runs, because Handle may drop the client and clear in_.
    std::string body = in_.substr(pos, length);
    in_.erase(0, pos + length);
    Handle(first >> 4, first & 0x0F, body);
  }
}

void FakeBroker::Handle(uint8_t type, uint8_t flags, std::string_view body) {
  switch (type) {
    case 1:  // CONNECT: accepted, no properties
      // The length is given because a string built from the literal alone would end at its first
      // NUL.
      Write(Packet(0x20, std::string("\0\0\0", 3)));
      connack_sent_ = true;
      break;
    case 3: {  // PUBLISH: QoS 1 is acknowledged
      int qos = (flags >> 1) & 3;
      if (qos == 0 || body.size() < 2) break;
      size_t topic_len = (static_cast<uint8_t>(body[0]) << 8) | static_cast<uint8_t>(body[1]);
      // Two length bytes, the topic and a two-byte packet identifier must all be there before the
      // identifier is copied into the reply.
      if (body.size() < 2 + topic_len + 2) break;
      std::string ack(body.substr(2 + topic_len, 2));
      // QoS 1 gets a PUBACK and other values a PUBREC. The PUBREL that follows at QoS 2 falls to
      // the default case and gets no reply.
      Write(Packet(qos == 1 ? 0x40 : 0x50, ack));
      break;
    }
    case 8:     // SUBSCRIBE: every filter granted at QoS 1
    case 10: {  // UNSUBSCRIBE: every filter removed
      if (body.size() < 2) break;
      // Skips the packet identifier, which the reply repeats.
      size_t pos = 2;
      size_t props = ReadLength(body, pos);
      pos += props;
      std::string reasons;
      while (pos + 2 <= body.size()) {
        size_t len = (static_cast<uint8_t>(body[pos]) << 8) | static_cast<uint8_t>(body[pos + 1]);
        // A SUBSCRIBE filter is followed by one options byte, so "a/b" moves pos by 2 + 3 + 1 = 6,
        // and by 5 in UNSUBSCRIBE. Each filter adds one reason code, in the order of the request.
        pos += 2 + len + (type == 8 ? 1 : 0);
        reasons += type == 8 ? '\x01' : '\x00';
      }
      std::string ack(body.substr(0, 2));
      ack += '\0';
      ack += reasons;
      Write(Packet(type == 8 ? 0x90 : 0xB0, ack));
      // Counts packets, not filters, and starts again from zero when the client is dropped.
      if (type == 8) ++subscribes_;
      break;
    }
    case 12:  // PINGREQ
      Write(std::string("\xD0\x00", 2));
      break;
    case 14:  // DISCONNECT
      Drop();
      break;
    default:
      break;
  }
}

}  // namespace fuzzing

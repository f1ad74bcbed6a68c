/*
 * Answers each lookup through a callback posted to the engine, from a detached thread for names
 * and directly for numeric hosts. A shared Job links the thread, the posted callback and the
 * resolver; it lives until the last of them lets go, and its flag silences a request that was
 * replaced.
 */
#include "platform/voice/resolver.h"

#include <arpa/inet.h>
#include <netdb.h>

#include <cstring>
#include <mutex>
#include <thread>

#include "engine/engine.h"

namespace voice {

struct Resolver::Job {
  std::mutex mutex;
  bool cancelled = false;
  engine::Engine* engine = nullptr;
};

Resolver::~Resolver() { Cancel(); }

void Resolver::Cancel() {
  if (!job_) return;
  // Keep the job alive past the unlock: the lookup thread may hold the last other reference.
  std::shared_ptr<Job> job = std::move(job_);
  // Once this lock is released, the lookup thread has either posted already or will see the flag
  // and leave the engine alone.
  std::lock_guard<std::mutex> lock(job->mutex);
  job->cancelled = true;
}

bool Resolver::ParseNumeric(const std::string& host, int port, ResolvedAddress& out) {
  out = {};
  auto* v4 = reinterpret_cast<sockaddr_in*>(&out.addr);
  if (inet_pton(AF_INET, host.c_str(), &v4->sin_addr) == 1) {
    v4->sin_family = AF_INET;
    v4->sin_port = htons(static_cast<uint16_t>(port));
    out.len = sizeof(sockaddr_in);
    return true;
  }
  out = {};
  auto* v6 = reinterpret_cast<sockaddr_in6*>(&out.addr);
  if (inet_pton(AF_INET6, host.c_str(), &v6->sin6_addr) == 1) {
    v6->sin6_family = AF_INET6;
    v6->sin6_port = htons(static_cast<uint16_t>(port));
    out.len = sizeof(sockaddr_in6);
    return true;
  }
  return false;
}

void Resolver::Resolve(const std::string& host, int port, Callback done) {
  Cancel();
  auto job = std::make_shared<Job>();
  job->engine = &engine_;
  job_ = job;
  ResolvedAddress numeric;
  if (ParseNumeric(host, port, numeric)) {
    engine_.Post([job, numeric, done] {
      if (!job->cancelled) done(true, numeric, "");
    });
    return;
  }
  std::thread([job, host, port, done] {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* res = nullptr;
    int rc = getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &res);
    ResolvedAddress out;
    std::string error;
    if (rc == 0 && res) {
      std::memcpy(&out.addr, res->ai_addr, res->ai_addrlen);
      out.len = res->ai_addrlen;
    } else {
      error = std::string("cannot resolve ") + host + ": " + gai_strerror(rc);
    }
    if (res) freeaddrinfo(res);
    std::lock_guard<std::mutex> lock(job->mutex);
    // The lock is held through the Post, so Cancel cannot return between this check and the use of
    // the engine.
    if (job->cancelled) return;
    bool ok = error.empty();
    job->engine->Post([job, ok, out, error, done] {
      // Checked again on the main thread: a Cancel may come after the post but before this runs.
      if (!job->cancelled) done(ok, out, error);
    });
  }).detach();
}

}  // namespace voice

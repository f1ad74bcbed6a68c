// What the voice audio thread sleeps on: its wake-up descriptor, the voice connection's socket and its
// next clock tick. An epoll set rather than a poll per wake-up: the descriptors stay registered while
// their interest is unchanged, so a wake-up no longer polls each of them (with its wait-queue setup and
// teardown) only to learn that the clock woke us.
#pragma once

#include <poll.h>
#include <time.h>

#include <cstdint>

struct epoll_event;

namespace voice {

class WaitSet {
 public:
  explicit WaitSet(int wake_fd);
  ~WaitSet();
  WaitSet(const WaitSet&) = delete;
  WaitSet& operator=(const WaitSet&) = delete;

  struct Result {
    bool woken = false;  // the wake-up descriptor is readable
    short revents = 0;   // of `entry`, in poll's terms
  };
  // Waits until the wake-up descriptor is readable, `entry` has one of its events (or an error or
  // hang-up, as with poll; fd < 0: no entry) or `timeout` has passed (null: no timeout). `key` names
  // what `entry` belongs to: a new key registers the descriptor afresh even under the same number (a
  // closed socket leaves the set by itself, and a new one may get its number).
  Result Wait(pollfd entry, uint64_t key, const timespec* timeout);

 private:
  void Watch(pollfd entry, uint64_t key);
  Result Collect(const ::epoll_event* events, int n, pollfd entry) const;

  int epoll_fd_ = -1;
  int wake_fd_ = -1;
  int watched_fd_ = -1;
  short watched_events_ = 0;
  uint64_t watched_key_ = 0;
  bool have_pwait2_ = true;
};

}  // namespace voice

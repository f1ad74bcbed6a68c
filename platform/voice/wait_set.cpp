#include "platform/voice/wait_set.h"

#include <sys/epoll.h>
#include <unistd.h>

#include <cerrno>

namespace voice {

namespace {
// poll's and epoll's event bits are the same numbers for the ones used here.
static_assert(POLLIN == EPOLLIN && POLLOUT == EPOLLOUT && POLLERR == EPOLLERR && POLLHUP == EPOLLHUP);
constexpr uint64_t kWakeTag = 0;
constexpr uint64_t kEntryTag = 1;
}  // namespace

WaitSet::WaitSet(int wake_fd) : wake_fd_(wake_fd) {
  epoll_fd_ = epoll_create1(EPOLL_CLOEXEC);
  epoll_event ev{};
  ev.events = EPOLLIN;
  ev.data.u64 = kWakeTag;
  if (epoll_fd_ >= 0 && epoll_ctl(epoll_fd_, EPOLL_CTL_ADD, wake_fd_, &ev) != 0) {
    close(epoll_fd_);
    epoll_fd_ = -1;
  }
}

WaitSet::~WaitSet() {
  if (epoll_fd_ >= 0) close(epoll_fd_);
}

void WaitSet::Watch(pollfd entry, uint64_t key) {
  const short events = static_cast<short>(entry.events & (POLLIN | POLLOUT));
  if (entry.fd == watched_fd_ && key == watched_key_ && events == watched_events_) return;
  if (watched_fd_ >= 0 && (entry.fd != watched_fd_ || key != watched_key_)) {
    // Fails harmlessly when the descriptor was closed (it left the set then).
    epoll_ctl(epoll_fd_, EPOLL_CTL_DEL, watched_fd_, nullptr);
    watched_fd_ = -1;
  }
  if (entry.fd < 0) return;
  epoll_event ev{};
  ev.events = static_cast<uint32_t>(events);
  ev.data.u64 = kEntryTag;
  int r = epoll_ctl(epoll_fd_, watched_fd_ == entry.fd ? EPOLL_CTL_MOD : EPOLL_CTL_ADD, entry.fd, &ev);
  if (r != 0 && errno == ENOENT) r = epoll_ctl(epoll_fd_, EPOLL_CTL_ADD, entry.fd, &ev);
  if (r != 0 && errno == EEXIST) r = epoll_ctl(epoll_fd_, EPOLL_CTL_MOD, entry.fd, &ev);
  if (r != 0) {
    // Not watched: the connection's own step finds out what is wrong with it.
    watched_fd_ = -1;
    return;
  }
  watched_fd_ = entry.fd;
  watched_key_ = key;
  watched_events_ = events;
}

WaitSet::Result WaitSet::Wait(pollfd entry, uint64_t key, const timespec* timeout) {
  Result result;
  if (epoll_fd_ >= 0 && have_pwait2_) {
    Watch(entry, key);
    epoll_event events[2];
    const int n = epoll_pwait2(epoll_fd_, events, 2, timeout, nullptr);
    if (n >= 0 || errno != ENOSYS) return Collect(events, n, entry);
    have_pwait2_ = false;  // a kernel before 5.11
  }
  // Without a set (no descriptor left for one, or an old kernel): poll both, as each wake-up did before.
  pollfd fds[2] = {{wake_fd_, POLLIN, 0}, entry};
  ppoll(fds, entry.fd >= 0 ? 2 : 1, timeout, nullptr);
  result.woken = (fds[0].revents & POLLIN) != 0;
  result.revents = entry.fd >= 0 ? fds[1].revents : 0;
  return result;
}

WaitSet::Result WaitSet::Collect(const epoll_event* events, int n, pollfd entry) const {
  Result result;
  for (int i = 0; i < n; ++i) {
    if (events[i].data.u64 == kWakeTag) {
      result.woken = (events[i].events & EPOLLIN) != 0;
    } else if (entry.fd >= 0 && entry.fd == watched_fd_) {
      result.revents = static_cast<short>(events[i].events & (EPOLLIN | EPOLLOUT | EPOLLERR | EPOLLHUP));
    }
  }
  // An entry that could not be registered is reported as possibly ready, so its step runs and fails.
  if (entry.fd >= 0 && watched_fd_ != entry.fd) result.revents = POLLERR;
  return result;
}

}  // namespace voice

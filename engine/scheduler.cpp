/*
 * Keeps coroutines in entries and resumes them when their wait is over. Start runs a routine to
 * its first wait, after which RunFrame and RunEndOfFrame pick up those that are ready. Finish
 * destroys the coroutine and clears the entry's state; a null state marks a dead entry, which
 * Compact erases later. Start and the Stop calls leave erasing to the outer call while depth_
 * shows a resume in progress.
 */
#include "engine/scheduler.h"

#include <algorithm>
#include <limits>

#include "engine/engine.h"

namespace engine {

Scheduler::~Scheduler() { StopAll(); }

uint64_t Scheduler::Start(Routine routine, const void* owner) {
  auto handle = routine.Release();
  // Ids begin at 1, so 0 can mean that nothing is left running.
  if (!handle) return 0;
  auto entry = std::make_unique<Entry>();
  entry->id = next_id_++;
  entry->owner = owner;
  entry->state = std::make_shared<RoutineState>();
  entry->state->scheduler = this;
  entry->state->leaf = handle;
  entry->root = handle;
  handle.promise().state = entry->state.get();
  // The entry lives on the heap, so this reference survives entries_ growing when the routine
  // starts others.
  Entry& e = *entry;
  const uint64_t id = e.id;
  entries_.push_back(std::move(entry));
  Resume(e);
  // A routine that ended without waiting is gone once compacted: read nothing from it after.
  const bool still_running = e.state != nullptr;
  if (depth_ == 0) Compact();
  return still_running ? id : 0;
}

bool Scheduler::Ready(const Entry& e, bool end_of_frame) const {
  const RoutineState& s = *e.state;
  if (s.done || s.cancelled || s.running) return false;
  if (end_of_frame) return s.wait == WaitKind::EndOfFrame;
  switch (s.wait) {
    case WaitKind::None:
      return false;
    case WaitKind::Time:
      return engine_.now() >= s.wake_at;
    case WaitKind::NextFrame:
      // A wait armed in frame 7 is ready from frame 8, not later in frame 7.
      return engine_.frame() > s.frame_armed;
    case WaitKind::EndOfFrame:
      return false;
    case WaitKind::Until:
      return s.until && s.until();
    case WaitKind::External:
      return s.woken;
  }
  return false;
}

void Scheduler::Resume(Entry& e) {
  RoutineState& s = *e.state;
  // Cleared before resuming because the routine sets its next wait during resume(); clearing
  // afterwards would erase it.
  s.wait = WaitKind::None;
  s.until = nullptr;
  s.running = true;
  ++depth_;
  s.leaf.resume();
  --depth_;
  s.running = false;
  // A routine stopped while running was just flagged, and is destroyed here once it has suspended.
  if (s.done || s.cancelled) Finish(e);
}

void Scheduler::Finish(Entry& e) {
  if (!e.root) return;
  // Copied out first because the promise dies with the coroutine frame.
  std::exception_ptr error = e.root.promise().error;
  bool done = e.state->done;
  auto root = e.root;
  // Emptied before destroy(), so a destructor that stops this routine again finds nothing to
  // destroy.
  e.root = {};
  // Destroying the frame destroys every awaiter still inside it (a pending request is cancelled).
  root.destroy();
  e.state.reset();
  if (done && error) engine_.ReportException(error, "routine");
}

void Scheduler::RunFrame() {
  // Routines started while we walk are appended and wait their turn until the next frame.
  size_t count = entries_.size();
  for (size_t i = 0; i < count && i < entries_.size(); ++i) {
    Entry& e = *entries_[i];
    if (e.state && Ready(e, false)) Resume(e);
  }
  Compact();
}

void Scheduler::RunEndOfFrame() {
  size_t count = entries_.size();
  for (size_t i = 0; i < count && i < entries_.size(); ++i) {
    Entry& e = *entries_[i];
    if (e.state && Ready(e, true)) Resume(e);
  }
  Compact();
}

void Scheduler::Stop(uint64_t id) {
  for (auto& e : entries_) {
    if (e->id != id || !e->state) continue;
    e->state->cancelled = true;
    // A running coroutine must not be destroyed from inside itself, so Resume finishes it.
    if (!e->state->running) Finish(*e);
  }
  if (depth_ == 0) Compact();
}

void Scheduler::StopOwnedBy(const void* owner) {
  for (size_t i = 0; i < entries_.size(); ++i) {
    auto& e = entries_[i];
    if (e->owner != owner || !e->state) continue;
    e->state->cancelled = true;
    if (!e->state->running) Finish(*e);
  }
  if (depth_ == 0) Compact();
}

void Scheduler::StopAll() {
  for (size_t i = 0; i < entries_.size(); ++i) {
    auto& e = entries_[i];
    if (!e->state) continue;
    e->state->cancelled = true;
    if (!e->state->running) Finish(*e);
  }
  if (depth_ == 0) Compact();
}

void Scheduler::Compact() {
  entries_.erase(std::remove_if(entries_.begin(), entries_.end(), [](auto& e) { return !e->state; }),
                 entries_.end());
}

double Scheduler::NextWake() const {
  double soonest = std::numeric_limits<double>::infinity();
  double now = engine_.now();
  for (auto& e : entries_) {
    const RoutineState* s = e->state.get();
    if (!s || s->done || s->cancelled) continue;
    if (s->wait == WaitKind::External && s->woken) return 0;
    // At time 10, wakes at 10.5 and 12 give 0.5; an overdue wake at 9 is clamped to 0.
    if (s->wait == WaitKind::Time) soonest = std::min(soonest, std::max(0.0, s->wake_at - now));
  }
  return soonest;
}

size_t Scheduler::active_count() const {
  return std::count_if(entries_.begin(), entries_.end(), [](auto& e) { return e->state != nullptr; });
}

bool Scheduler::IsRunning(uint64_t id) const {
  for (auto& e : entries_)
    if (e->id == id) return e->state != nullptr;
  return false;
}

}  // namespace engine

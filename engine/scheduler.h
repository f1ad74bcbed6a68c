// Owns every running routine and resumes it when what it waits for has come.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "engine/routine.h"

namespace engine {

class Engine;

class Scheduler {
 public:
  explicit Scheduler(Engine& engine) : engine_(engine) {}
  ~Scheduler();

  // Runs the routine to its first wait. `owner` ends it (StopOwnedBy) when the owner goes away.
  uint64_t Start(Routine routine, const void* owner);
  void Stop(uint64_t id);
  void StopOwnedBy(const void* owner);
  void StopAll();

  // The routines phase: timers, next-frame, until-predicates and woken outside waits.
  void RunFrame();
  // The end-of-frame phase: routines waiting for the end of this frame.
  void RunEndOfFrame();

  // Seconds from now until the earliest routine waiting on a timer wakes (0: one is due or woken by an
  // outside source); infinity when none waits on time. Per-frame waits and predicates are left out:
  // they run at whatever rate frames come.
  double NextWake() const;

  size_t active_count() const;
  bool IsRunning(uint64_t id) const;
  Engine& engine() { return engine_; }

 private:
  struct Entry {
    uint64_t id;
    const void* owner;
    std::shared_ptr<RoutineState> state;
    Routine::Handle root;
  };
  bool Ready(const Entry& e, bool end_of_frame) const;
  void Resume(Entry& e);
  void Finish(Entry& e);
  void Compact();

  Engine& engine_;
  std::vector<std::unique_ptr<Entry>> entries_;
  uint64_t next_id_ = 1;
  int depth_ = 0;  // >0 while resuming: removals are deferred
};

}  // namespace engine

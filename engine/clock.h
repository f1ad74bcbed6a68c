// One time source for the whole client: real in the app and the bots, virtual in tests.
#pragma once

namespace engine {

class Clock {
 public:
  virtual ~Clock() = default;
  // Seconds since an arbitrary start.
  virtual double now() const = 0;
  // A virtual clock only moves when told; the frame loop then waits on no socket.
  virtual bool is_virtual() const = 0;
};

class RealClock final : public Clock {
 public:
  RealClock();
  double now() const override;
  bool is_virtual() const override { return false; }

 private:
  double origin_;
};

class VirtualClock final : public Clock {
 public:
  double now() const override { return now_; }
  bool is_virtual() const override { return true; }
  void advance(double seconds) { now_ += seconds > 0 ? seconds : 0; }

 private:
  double now_ = 0;
};

}  // namespace engine

/*
 * Measures how long a step takes to reach a whole room, both from the messages players recorded
 * and from a plain broadcast run beside them. StepLatencies works on the stored messages alone.
 * BroadcastBaseline runs live: one thread publishes while the listeners' handlers stamp arrivals
 * in heard_ under mutex_, and Stop ends the thread and hands over the samples.
 */
#include "bench/load/step_latency.h"

#include <algorithm>

#include "platform/realtime/topics.h"

namespace loadbench {

using Clock = std::chrono::steady_clock;

namespace {
double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }
}  // namespace

double Percentile(std::vector<double> values, double p) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  // Adding 0.5 rounds to the nearest rank: five values at p 0.9 give 0.9 * 4 + 0.5 = 4.1, so index
  // 4, the largest.
  size_t index = static_cast<size_t>(p * static_cast<double>(values.size() - 1) + 0.5);
  return values[std::min(index, values.size() - 1)];
}

std::vector<double> StepLatencies(const std::map<std::string, std::vector<wireplayer::WirePlayer*>>& rooms) {
  std::vector<double> latencies;
  for (const auto& [channel, members] : rooms) {
    std::map<std::string, std::pair<Clock::time_point, Clock::time_point>> by_step;  // checksum -> first, last
    for (const wireplayer::WirePlayer* player : members) {
      Clock::time_point first_of_step{};
      for (const auto& m : player->Messages()) {
        if (m.event == "speakers") {
          // The first speakers message since the player's last counted states message marks the
          // step's start; later ones don't move it.
          if (first_of_step == Clock::time_point{}) first_of_step = m.at;
          continue;
        }
        if (m.event != "states" || m.checksum.empty()) continue;
        auto& entry = by_step[m.checksum];
        // With no speakers message before it, a states message is its own start. The room keeps
        // the earliest start and the latest states arrival: starts at 10 and 12 ms with states at
        // 14 and 19 give 9 ms.
        Clock::time_point first = first_of_step == Clock::time_point{} ? m.at : first_of_step;
        if (entry.first == Clock::time_point{} || first < entry.first) entry.first = first;
        if (m.at > entry.second) entry.second = m.at;
        first_of_step = {};
      }
    }
    for (const auto& [checksum, times] : by_step) latencies.push_back(Ms(times.second - times.first));
  }
  return latencies;
}

BroadcastBaseline::BroadcastBaseline(testsupport::GameServer& server,
                                     const std::vector<testsupport::Account>& accounts, int listeners)
    : listeners_(listeners) {
  for (int k = 0; k < listeners; ++k) {
    auto l = std::make_unique<realtime::ServerPublisher>(
        server.broker().account(accounts[k].connection(), accounts[k].token));
    l->Connect();
    l->Subscribe(realtime::topics::FromAnyClientFilter(room_, "activities"), [this](const std::string&, const std::string&) {
      std::lock_guard<std::mutex> lock(mutex_);
      heard_.push_back(Clock::now());
    });
    subscribers_.push_back(std::move(l));
  }
  const auto& sender = accounts[listeners];
  topic_ = realtime::topics::FromClient(room_, sender.connection(), "activities");
  publisher_ = std::make_unique<realtime::ServerPublisher>(server.broker().account(sender.connection(), sender.token));
  publisher_->Connect();
}

BroadcastBaseline::~BroadcastBaseline() { Stop(); }

void BroadcastBaseline::Start(std::function<std::string()> sample) {
  thread_ = std::thread([this, sample] {
    std::string payload;
    while (!done_) {
      if (payload.empty()) payload = sample();
      if (payload.empty()) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        continue;
      }
      {
        std::lock_guard<std::mutex> lock(mutex_);
        heard_.clear();
      }
      auto sent = Clock::now();
      publisher_->Publish(topic_, payload);
      auto until = Clock::now() + std::chrono::seconds(2);
      // Waits up to two seconds for all listeners; a round that falls short adds no sample. The
      // times come from the handlers, so the 100 µs polling here doesn't lengthen them.
      while (Clock::now() < until) {
        {
          std::lock_guard<std::mutex> lock(mutex_);
          if (heard_.size() >= static_cast<size_t>(listeners_)) {
            samples_.push_back(Ms(*std::max_element(heard_.begin(), heard_.end()) - sent));
            break;
          }
        }
        std::this_thread::sleep_for(std::chrono::microseconds(100));
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(25));
    }
  });
}

std::vector<double> BroadcastBaseline::Stop() {
  done_ = true;
  // Joining first lets samples_ be read without the lock; a second call, such as the destructor's,
  // finds nothing to join. done_ is seen only between rounds, so this can take about two seconds.
  if (thread_.joinable()) thread_.join();
  return samples_;
}

}  // namespace loadbench

// Posts report lines to the collector from one background thread, so a report never blocks a frame.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <mutex>
#include <string>
#include <thread>

namespace platform::crash {

class Uploader {
 public:
  Uploader(std::string address, std::string api_key, std::string extra_ca_file);
  // Tries what is queued, then stops.
  ~Uploader();
  Uploader(const Uploader&) = delete;
  Uploader& operator=(const Uploader&) = delete;

  void Enqueue(std::string report_json);
  // Blocks until the queue is empty and nothing is in flight; returns the count of failed uploads.
  size_t Flush();

 private:
  void Run();
  bool Post(const std::string& body);

  std::string address_;
  std::string api_key_;
  std::string extra_ca_file_;
  std::mutex mutex_;
  std::condition_variable wake_;
  std::condition_variable idle_;
  std::deque<std::string> queue_;
  bool busy_ = false;
  bool stop_ = false;
  size_t failures_ = 0;
  std::thread thread_;
};

}  // namespace platform::crash

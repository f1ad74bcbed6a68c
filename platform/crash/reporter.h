// Crash and error reports: one JSON object per line in crash-reports.jsonl in the data folder, and,
// when a collector address is set, a copy posted there from a background thread. Every text passes
// RedactSecrets first, so no token, password or code reaches a report.
#pragma once

#include <cstddef>
#include <deque>
#include <exception>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "mafia/build_settings.h"

namespace platform::crash {

class Uploader;

struct Config {
  std::string data_folder;                        // empty: reports are only kept in memory (last one)
  std::string api_key = mafia::build::kCrashKey;  // sent to the collector, never written to a report
  std::string app_version = mafia::build::kAppVersion;
  std::string release_stage = "production";
  std::string upload_address = mafia::build::kCrashCollector;  // empty: reports stay local
  std::string extra_ca_file = mafia::build::kExtraCaFile;      // for a collector with its own certificate
};

struct User {
  std::string id;
  std::string email;
  std::string name;
};

class Reporter {
 public:
  Reporter();
  explicit Reporter(Config config);
  ~Reporter();
  Reporter(const Reporter&) = delete;
  Reporter& operator=(const Reporter&) = delete;

  void Configure(Config config);
  void SetUser(std::string id, std::string email, std::string name);
  // The last breadcrumbs travel with every report.
  void LeaveBreadcrumb(std::string_view message);

  // An exception caught in a handler: its type and what().
  void Notify(std::exception_ptr error);
  void Notify(const std::exception& error);
  // A named error: "Static Scene" with the scene name as its stack-trace text, an invalid-operation
  // error ("InvalidOperationException") with a transport outcome's name, ...
  void NotifyError(std::string_view message, std::string_view stack_trace = {},
                   std::string_view error_class = "Error");

  // crash-reports.jsonl in the data folder ("" when not configured).
  std::string reports_path() const;
  // The last report written, as its JSON line (for the front end's diagnostics and tests).
  std::string last_report() const;
  size_t report_count() const;
  // Waits until every queued upload was tried; returns how many uploads failed so far.
  size_t FlushUploads();

  static constexpr size_t kMaxBreadcrumbs = 25;

 private:
  void Write(std::string_view kind, std::string_view error_class, std::string_view message,
             std::string_view stack_trace);

  mutable std::mutex mutex_;
  Config config_;
  User user_;
  std::deque<std::pair<std::string, std::string>> breadcrumbs_;  // time, message
  std::string last_report_;
  size_t report_count_ = 0;
  std::unique_ptr<Uploader> uploader_;
};

}  // namespace platform::crash

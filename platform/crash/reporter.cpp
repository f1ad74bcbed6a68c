/*
 * Turns exceptions and named errors into JSON lines, keeping the latest in memory, appending each
 * to a file when a data folder is set and queuing a copy when an uploader exists. The Notify
 * variants only work out class, message and stack text; Write does the rest. One mutex guards
 * configuration, user, breadcrumbs and output, so a report shows a single consistent state and
 * lines from different threads do not mix.
 */
#include "platform/crash/reporter.h"

#include <cxxabi.h>

#include <chrono>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <typeinfo>

#include "platform/crash/uploader.h"
#include "platform/log/log.h"
#include "platform/log/redact.h"

namespace platform::crash {

namespace {
using platform::log::RedactSecrets;

std::string Now() {
  using namespace std::chrono;
  auto now = system_clock::now();
  std::time_t t = system_clock::to_time_t(now);
  auto ms = duration_cast<milliseconds>(now.time_since_epoch()).count() % 1000;
  std::tm tm{};
  gmtime_r(&t, &tm);
  char buf[64];
  // The tm fields count years from 1900 and months from 0, hence the additions; the Z marks the
  // time as UTC.
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", tm.tm_year + 1900, tm.tm_mon + 1,
                tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec, static_cast<int>(ms));
  return buf;
}

std::string Demangle(const char* name) {
  int status = 0;
  // The demangler allocates its result with malloc, so it must be released with free. If
  // demangling fails, the raw name is used.
  std::unique_ptr<char, void (*)(void*)> out(abi::__cxa_demangle(name, nullptr, nullptr, &status), std::free);
  return status == 0 && out ? std::string(out.get()) : std::string(name);
}
}  // namespace

Reporter::Reporter() = default;

Reporter::Reporter(Config config) { Configure(std::move(config)); }

Reporter::~Reporter() = default;

void Reporter::Configure(Config config) {
  std::unique_ptr<Uploader> old;
  {
    std::lock_guard lock(mutex_);
    config_ = std::move(config);
    // Moved out even when no new address follows, so configuring an empty address turns uploading
    // off.
    old = std::move(uploader_);
    if (!config_.upload_address.empty())
      uploader_ = std::make_unique<Uploader>(config_.upload_address, config_.api_key, config_.extra_ca_file);
  }
  // The old uploader finishes its queue outside the lock.
}

void Reporter::SetUser(std::string id, std::string email, std::string name) {
  std::lock_guard lock(mutex_);
  // Redacted when stored, because Write copies these fields into reports as they stand.
  user_ = {RedactSecrets(id), RedactSecrets(email), RedactSecrets(name)};
}

void Reporter::LeaveBreadcrumb(std::string_view message) {
  std::lock_guard lock(mutex_);
  breadcrumbs_.emplace_back(Now(), RedactSecrets(message));
  while (breadcrumbs_.size() > kMaxBreadcrumbs) breadcrumbs_.pop_front();
}

void Reporter::Notify(std::exception_ptr error) {
  if (!error) return;
  try {
    // An exception_ptr cannot be inspected directly, so it is rethrown to reach the object.
    // Something not derived from std::exception has no what() and gets a fixed text.
    std::rethrow_exception(error);
  } catch (const std::exception& e) {
    Notify(e);
  } catch (...) {
    Write("exception", "unknown exception", "", "");
  }
}

void Reporter::Notify(const std::exception& error) {
  // typeid on the reference yields the dynamic type, so a std::runtime_error passed as
  // std::exception is still reported under its own class.
  Write("exception", Demangle(typeid(error).name()), error.what(), "");
}

void Reporter::NotifyError(std::string_view message, std::string_view stack_trace,
                           std::string_view error_class) {
  Write("error", error_class, message, stack_trace);
}

std::string Reporter::reports_path() const {
  std::lock_guard lock(mutex_);
  if (config_.data_folder.empty()) return {};
  return (std::filesystem::path(config_.data_folder) / "crash-reports.jsonl").string();
}

std::string Reporter::last_report() const {
  std::lock_guard lock(mutex_);
  return last_report_;
}

size_t Reporter::report_count() const {
  std::lock_guard lock(mutex_);
  return report_count_;
}

size_t Reporter::FlushUploads() {
  // The lock is held during the flush, so Configure cannot take the uploader away, and new reports
  // wait until it returns.
  std::lock_guard lock(mutex_);
  return uploader_ ? uploader_->Flush() : 0;
}

void Reporter::Write(std::string_view kind, std::string_view error_class, std::string_view message,
                     std::string_view stack_trace) {
  std::lock_guard lock(mutex_);
  // Builds the path here instead of calling reports_path, which would lock the mutex this method
  // already holds.
  std::string path = config_.data_folder.empty()
                         ? std::string()
                         : (std::filesystem::path(config_.data_folder) / "crash-reports.jsonl").string();
  nlohmann::json report = {
      {"time", Now()},
      {"kind", kind},
      {"error_class", RedactSecrets(error_class)},
      {"message", RedactSecrets(message)},
      {"stack_trace", RedactSecrets(stack_trace)},
      {"severity", "error"},
      {"app", {{"version", config_.app_version}, {"release_stage", config_.release_stage}}},
      {"user", {{"id", user_.id}, {"email", user_.email}, {"name", user_.name}}},
  };
  auto& crumbs = report["breadcrumbs"] = nlohmann::json::array();
  for (auto& [time, text] : breadcrumbs_) crumbs.push_back({{"time", time}, {"message", text}});
  // Odd bytes in a message must not lose the report.
  std::string line = report.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  // Stored before the file is touched, so the report stays readable through last_report even if
  // writing fails.
  last_report_ = line;
  ++report_count_;
  if (!path.empty()) {
    std::error_code ec;
    // A failure here does not throw; it shows up as the failed write logged below.
    std::filesystem::create_directories(config_.data_folder, ec);
    std::ofstream out(path, std::ios::app | std::ios::binary);
    out << line << '\n';
    if (!out) platform::log::Error("crash reports: cannot write " + path);
  }
  if (uploader_) uploader_->Enqueue(line);
}

}  // namespace platform::crash

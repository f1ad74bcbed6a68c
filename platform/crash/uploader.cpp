/*
 * Queues crash reports in memory and posts them as JSON from a worker thread, one at a time and in
 * arrival order. Enqueue adds to queue_ and wakes Run, which takes the front report and hands it
 * to Post. mutex_ guards queue_, busy_, stop_ and failures_. A report that fails is counted and
 * dropped, not retried.
 */
#include "platform/crash/uploader.h"

#include <curl/curl.h>

#include <mutex>

namespace platform::crash {

namespace {
// Returning the full byte count tells curl the data was taken; a smaller number would abort the
// transfer.
size_t Discard(char*, size_t size, size_t count, void*) { return size * count; }

void GlobalInit() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}
}  // namespace

Uploader::Uploader(std::string address, std::string api_key, std::string extra_ca_file)
    : address_(std::move(address)), api_key_(std::move(api_key)), extra_ca_file_(std::move(extra_ca_file)) {
  GlobalInit();
  thread_ = std::thread([this] { Run(); });
}

Uploader::~Uploader() {
  {
    std::lock_guard lock(mutex_);
    stop_ = true;
  }
  wake_.notify_all();
  thread_.join();
}

void Uploader::Enqueue(std::string report_json) {
  {
    std::lock_guard lock(mutex_);
    queue_.push_back(std::move(report_json));
  }
  wake_.notify_all();
}

size_t Uploader::Flush() {
  std::unique_lock lock(mutex_);
  // busy_ is needed because Run pops a report before posting it: the queue can be empty while the
  // last upload is still under way.
  idle_.wait(lock, [this] { return queue_.empty() && !busy_; });
  return failures_;
}

void Uploader::Run() {
  std::unique_lock lock(mutex_);
  for (;;) {
    wake_.wait(lock, [this] { return stop_ || !queue_.empty(); });
    if (queue_.empty()) break;  // stopping with nothing left
    std::string body = std::move(queue_.front());
    queue_.pop_front();
    busy_ = true;
    // One post may take up to 30 seconds, so the lock is dropped and Enqueue can go on meanwhile.
    lock.unlock();
    bool ok = Post(body);
    lock.lock();
    busy_ = false;
    if (!ok) ++failures_;
    if (queue_.empty()) idle_.notify_all();
  }
  idle_.notify_all();
}

bool Uploader::Post(const std::string& body) {
  CURL* curl = curl_easy_init();
  if (!curl) return false;
  curl_slist* headers = curl_slist_append(nullptr, "Content-Type: application/json");
  headers = curl_slist_append(headers, "Expect:");
  std::string key_header = "X-Api-Key: " + api_key_;
  if (!api_key_.empty()) headers = curl_slist_append(headers, key_header.c_str());
  curl_easy_setopt(curl, CURLOPT_URL, address_.c_str());
  curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
  // curl keeps this pointer without copying the bytes, so body must live until curl_easy_perform
  // returns.
  curl_easy_setopt(curl, CURLOPT_POSTFIELDS, body.c_str());
  curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE, static_cast<long>(body.size()));
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, 10L);
  curl_easy_setopt(curl, CURLOPT_TIMEOUT, 30L);
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, Discard);
  if (!extra_ca_file_.empty()) curl_easy_setopt(curl, CURLOPT_CAINFO, extra_ca_file_.c_str());
  CURLcode rc = curl_easy_perform(curl);
  long status = 0;
  curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
  curl_slist_free_all(headers);
  curl_easy_cleanup(curl);
  // Redirects are not followed here, so a 302 counts as a failure.
  return rc == CURLE_OK && status >= 200 && status < 300;
}

}  // namespace platform::crash

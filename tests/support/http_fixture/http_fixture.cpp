/*
 * Listens on a background thread and sends requests of the four registered methods through Handle,
 * which records the request, then picks an answer by path. The test thread and the handlers share
 * the records, the answers and the release flag under mutex_. One condition variable, changed_,
 * wakes both sides: tests waiting for requests and handlers holding an answer back.
 */
#include "tests/support/http_fixture/http_fixture.h"

#include <httplib.h>
#include <strings.h>

#include <chrono>
#include <fstream>
#include <stdexcept>

#include "tests/support/http_fixture/self_signed.h"

namespace testsupport {

bool RecordedRequest::HasHeader(const std::string& name) const {
  for (auto& [k, v] : headers)
    if (strcasecmp(k.c_str(), name.c_str()) == 0) return true;
  return false;
}

std::string RecordedRequest::Header(const std::string& name) const {
  for (auto& [k, v] : headers)
    if (strcasecmp(k.c_str(), name.c_str()) == 0) return v;
  return {};
}

namespace {
// The stream closes on return, so the PEM text is written out before SSLServer opens the files.
void WriteFile(const std::string& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary);
  out << text;
}
}  // namespace

HttpFixture::HttpFixture(Scheme scheme) : dir_("mafia-http-fixture"), scheme_(scheme) {
  if (scheme == Scheme::Https) {
    SelfSigned cert = MakeSelfSigned();
    ca_file_ = dir_.file("cert.pem");
    WriteFile(ca_file_, cert.cert_pem);
    WriteFile(dir_.file("key.pem"), cert.key_pem);
    server_ = std::make_unique<httplib::SSLServer>(ca_file_.c_str(), dir_.file("key.pem").c_str());
  } else {
    server_ = std::make_unique<httplib::Server>();
  }
  if (!server_->is_valid()) throw std::runtime_error("http fixture: server setup failed");
  // Without it a kept-alive connection stalls ~40 ms per answer (Nagle against delayed ACKs).
  server_->set_tcp_nodelay(true);
  auto handler = [this](const httplib::Request& req, httplib::Response& res) { Handle(&req, &res); };
  // The pattern matches any path, since Handle does the choosing; a further method needs its own
  // line here to be recorded.
  server_->Get(".*", handler);
  server_->Post(".*", handler);
  server_->Put(".*", handler);
  server_->Delete(".*", handler);
  // Binding comes before the thread starts, so port_ is final by the time anyone can ask for
  // base_url().
  port_ = server_->bind_to_any_port("127.0.0.1");
  if (port_ <= 0) throw std::runtime_error("http fixture: no port");
  thread_ = std::thread([this] { server_->listen_after_bind(); });
  auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!server_->is_running()) {
    if (std::chrono::steady_clock::now() > end) throw std::runtime_error("http fixture: did not start");
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

HttpFixture::~HttpFixture() {
  // A handler still waiting on a held answer would keep the listening thread from finishing, and
  // join() would hang, so the release comes first.
  Release();
  server_->stop();
  if (thread_.joinable()) thread_.join();
}

std::string HttpFixture::base_url() const {
  return std::string(scheme_ == Scheme::Https ? "https" : "http") + "://127.0.0.1:" + std::to_string(port_) +
         "/";
}

void HttpFixture::Answer(const std::string& path, PreparedAnswer answer) {
  std::lock_guard lock(mutex_);
  answers_[path] = std::move(answer);
}

void HttpFixture::AnswerByDefault(PreparedAnswer answer) {
  std::lock_guard lock(mutex_);
  default_answer_ = std::move(answer);
}

void HttpFixture::Release() {
  {
    std::lock_guard lock(mutex_);
    // Stays set: answers marked hold that are asked for later go out at once.
    released_ = true;
  }
  changed_.notify_all();
}

std::vector<RecordedRequest> HttpFixture::requests() const {
  std::lock_guard lock(mutex_);
  return requests_;
}

size_t HttpFixture::request_count() const {
  std::lock_guard lock(mutex_);
  return requests_.size();
}

RecordedRequest HttpFixture::last() const {
  std::lock_guard lock(mutex_);
  if (requests_.empty()) throw std::logic_error("http fixture: no request arrived");
  return requests_.back();
}

// Counts all recorded requests since construction, not new arrivals: after two, waiting for one
// more takes a count of 3. Returns false on timeout.
bool HttpFixture::WaitForRequests(size_t count, double timeout_seconds) const {
  std::unique_lock lock(mutex_);
  return changed_.wait_for(lock, std::chrono::duration<double>(timeout_seconds),
                           [&] { return requests_.size() >= count; });
}

// Runs on httplib's threads. The void pointers keep httplib's request types out of the header.
void HttpFixture::Handle(const void* request, void* response) {
  const auto& req = *static_cast<const httplib::Request*>(request);
  auto& res = *static_cast<httplib::Response*>(response);
  RecordedRequest rec;
  rec.method = req.method;
  rec.target = req.target;
  rec.path = req.path;
  for (auto& [k, v] : req.headers) {
    // httplib adds these itself; they never came over the wire.
    if (k == "REMOTE_ADDR" || k == "REMOTE_PORT" || k == "LOCAL_ADDR" || k == "LOCAL_PORT") continue;
    rec.headers.emplace_back(k, v);
  }
  rec.body = req.body;
  for (auto& [field, file] : req.files)
    if (!file.filename.empty())
      rec.files.push_back({file.name, file.filename, file.content_type, file.content});

  PreparedAnswer answer;
  {
    std::unique_lock lock(mutex_);
    // Recorded and notified before the wait, so a test can see a held request in flight. The wait
    // gives up the mutex, letting other requests and Release() in; answer is a copy, so a later
    // Answer() does not change it.
    requests_.push_back(std::move(rec));
    auto it = answers_.find(req.path);
    answer = it != answers_.end() ? it->second : default_answer_;
    changed_.notify_all();
    if (answer.hold) changed_.wait(lock, [this] { return released_; });
  }
  res.status = answer.status;
  res.set_content(answer.body, answer.content_type.c_str());
}

}  // namespace testsupport

// A loopback HTTP(S) server for tests: records every request exactly as it arrived and serves
// prepared answers (status, body, content type). Runs in its own thread on a free port.
#pragma once

#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/process.h"

namespace httplib {
class Server;
}

namespace testsupport {

struct RecordedFile {
  std::string field;
  std::string filename;
  std::string content_type;
  std::string content;
};

struct RecordedRequest {
  std::string method;
  std::string target;  // path and query as sent on the request line, still percent-encoded
  std::string path;    // decoded path, no query
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
  std::vector<RecordedFile> files;  // multipart parts that carry a file name

  bool HasHeader(const std::string& name) const;
  // The first value of the header (case-insensitive name), "" when absent.
  std::string Header(const std::string& name) const;
};

struct PreparedAnswer {
  int status = 200;
  std::string body = R"({"status":true})";
  std::string content_type = "application/json";
  // The answer waits until Release() (or the fixture stops): keeps a request in flight for a test.
  bool hold = false;
};

class HttpFixture {
 public:
  enum class Scheme { Http, Https };
  explicit HttpFixture(Scheme scheme = Scheme::Http);
  ~HttpFixture();
  HttpFixture(const HttpFixture&) = delete;
  HttpFixture& operator=(const HttpFixture&) = delete;

  // "http://127.0.0.1:<port>/" (or https), ending with "/".
  std::string base_url() const;
  int port() const { return port_; }
  // The certificate to trust for Https ("" for Http).
  std::string ca_file() const { return ca_file_; }

  // Answer for a decoded path ("/api/games"); later calls replace earlier ones.
  void Answer(const std::string& path, PreparedAnswer answer);
  // Answer for every path without its own.
  void AnswerByDefault(PreparedAnswer answer);
  // Lets held answers go.
  void Release();

  std::vector<RecordedRequest> requests() const;
  size_t request_count() const;
  // The last request (throws when none arrived).
  RecordedRequest last() const;
  // Real-time wait until `count` requests arrived.
  bool WaitForRequests(size_t count, double timeout_seconds = 10.0) const;

 private:
  void Handle(const void* request, void* response);

  TempDir dir_;
  std::unique_ptr<httplib::Server> server_;
  std::thread thread_;
  int port_ = 0;
  Scheme scheme_;
  std::string ca_file_;

  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  std::vector<RecordedRequest> requests_;
  std::map<std::string, PreparedAnswer> answers_;
  PreparedAnswer default_answer_;
  bool released_ = false;
};

}  // namespace testsupport

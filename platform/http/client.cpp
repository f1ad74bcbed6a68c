/*
 * Runs HTTP transfers by letting curl's multi handle tell the frame loop which sockets and which
 * deadline to wait for. Send configures a Transfer and puts it in transfers_; collect reports the
 * sockets and timer, and step feeds the poll results back to curl. Finished transfers move to
 * finished_, from where step hands each response to its callback. SendAwaiter wraps the same path
 * for coroutines. The containers have no lock, so all calls belong on the thread that runs the
 * loop.
 */
#include "platform/http/client.h"

#include <curl/curl.h>
#include <strings.h>

#include <cstring>
#include <mutex>
#include <stdexcept>

#include "engine/engine.h"

namespace platform::http {

namespace {
void GlobalInit() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// The default hashed CA folder of this curl build, so an extra CA file adds to the system's trust
// instead of replacing it (CURLOPT_CAINFO alone would replace the bundle).
std::string SystemCaPath() {
  // Asked once through a throwaway handle and then cached; the result is empty if curl names no
  // folder.
  static const std::string path = [] {
    std::string result;
    CURL* probe = curl_easy_init();
    if (!probe) return result;
    char* capath = nullptr;
    if (curl_easy_getinfo(probe, CURLINFO_CAPATH, &capath) == CURLE_OK && capath) result = capath;
    curl_easy_cleanup(probe);
    return result;
  }();
  return path;
}

// A completed exchange is judged by its status: 204 is Success, 304 and 500 are ProtocolError.
// When curl itself failed, the status is ignored, so a body cut off after a 200 does not pass as
// success.
Outcome OutcomeOf(CURLcode code, long status) {
  if (code == CURLE_OK) return status >= 200 && status < 300 ? Outcome::Success : Outcome::ProtocolError;
  switch (code) {
    case CURLE_WRITE_ERROR:
    case CURLE_BAD_CONTENT_ENCODING:
    case CURLE_FILESIZE_EXCEEDED:
    case CURLE_OUT_OF_MEMORY:
    case CURLE_READ_ERROR:
      return Outcome::DataProcessingError;
    default:
      return Outcome::ConnectionError;
  }
}
}  // namespace

// Holds what curl needs for one request. curl stores pointers to this object and into its buffers,
// so it must not move in memory; it is therefore passed around by unique_ptr.
struct Client::Transfer {
  TransferId id = 0;
  CURL* easy = nullptr;
  curl_slist* headers = nullptr;
  curl_mime* mime = nullptr;
  Request request;
  std::string form_body;
  std::string status_line;  // the last "HTTP/x yyy reason" line seen
  char error[CURL_ERROR_SIZE] = {};
  Callback done;
  Response response;

  ~Transfer() {
    // The easy handle goes first because it still refers to the mime parts and the header list.
    if (easy) curl_easy_cleanup(easy);
    if (mime) curl_mime_free(mime);
    if (headers) curl_slist_free_all(headers);
  }

  static size_t OnBody(char* data, size_t size, size_t count, void* self) {
    static_cast<Transfer*>(self)->response.body.append(data, size * count);
    return size * count;
  }
  static size_t OnHeader(char* data, size_t size, size_t count, void* self) {
    std::string_view line(data, size * count);
    // With redirects, curl passes the headers of each answer in turn, so a 302 line is overwritten
    // by that of the final answer.
    if (line.starts_with("HTTP/")) {
      while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) line.remove_suffix(1);
      static_cast<Transfer*>(self)->status_line = line;
    }
    return size * count;
  }
};

Client::Client(engine::Engine& engine, ClientOptions options)
    : engine_(engine), options_(std::move(options)), self_(std::make_shared<Client*>(this)) {
  GlobalInit();
  multi_ = curl_multi_init();
  if (!multi_) throw std::runtime_error("http: curl_multi_init failed");
  // curl calls these two hooks from inside other curl_multi calls. They just record what curl
  // wants, and collect and step act on it later.
  curl_multi_setopt(multi_, CURLMOPT_SOCKETFUNCTION, &Client::OnSocket);
  curl_multi_setopt(multi_, CURLMOPT_SOCKETDATA, this);
  curl_multi_setopt(multi_, CURLMOPT_TIMERFUNCTION, &Client::OnTimer);
  curl_multi_setopt(multi_, CURLMOPT_TIMERDATA, this);
  engine_.AddSource(this);
}

Client::~Client() {
  // The order matters: first the loop stops calling in, then awaiters see the client as gone, then
  // the handles leave multi_ before they are freed. Entries in finished_ are not attached to
  // multi_, so they need no removal.
  engine_.RemoveSource(this);
  self_.reset();
  for (auto& [id, t] : transfers_) curl_multi_remove_handle(multi_, t->easy);
  transfers_.clear();
  finished_.clear();
  curl_multi_cleanup(multi_);
}

int Client::OnSocket(void*, int fd, int what, void* client, void*) {
  auto* self = static_cast<Client*>(client);
  if (what == CURL_POLL_REMOVE)
    self->sockets_.erase(fd);
  else
    self->sockets_[fd] = what;
  return 0;
}

int Client::OnTimer(void*, long timeout_ms, void* client) {
  auto* self = static_cast<Client*>(client);
  // A negative timeout is curl's way to cancel the timer. Zero sets a deadline of now, which the
  // next step finds due.
  if (timeout_ms < 0)
    self->timer_.reset();
  else
    self->timer_ = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  return 0;
}

void Client::Configure(Transfer& t) {
  CURL* e = t.easy;
  const Request& r = t.request;
  // Lets CollectFinished get from the easy handle back to its Transfer.
  curl_easy_setopt(e, CURLOPT_PRIVATE, &t);
  curl_easy_setopt(e, CURLOPT_URL, r.url.c_str());
  curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
  // Servers close idle keep-alive connections after a few seconds (the local one after 2): a
  // connection idle for longer is not reused, or the request may die on a broken pipe.
  curl_easy_setopt(e, CURLOPT_MAXAGE_CONN, 1L);
  // Addresses are built segment by segment; curl must not fold "." or ".." segments.
  curl_easy_setopt(e, CURLOPT_PATH_AS_IS, 1L);
  // Picture addresses come from server answers: nothing but web addresses, also after redirects.
  curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(e, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  // With max_redirects at 0 or below, a 302 is handed back as it is and ends as a ProtocolError.
  curl_easy_setopt(e, CURLOPT_FOLLOWLOCATION, options_.max_redirects > 0 ? 1L : 0L);
  curl_easy_setopt(e, CURLOPT_MAXREDIRS, options_.max_redirects);
  curl_easy_setopt(e, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(e, CURLOPT_SSL_VERIFYHOST, 2L);
  if (!options_.extra_ca_file.empty()) {
    curl_easy_setopt(e, CURLOPT_CAINFO, options_.extra_ca_file.c_str());
    std::string capath = SystemCaPath();
    if (!capath.empty()) curl_easy_setopt(e, CURLOPT_CAPATH, capath.c_str());
  }
  curl_easy_setopt(e, CURLOPT_ERRORBUFFER, t.error);
  curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, &Transfer::OnBody);
  curl_easy_setopt(e, CURLOPT_WRITEDATA, &t);
  curl_easy_setopt(e, CURLOPT_HEADERFUNCTION, &Transfer::OnHeader);
  curl_easy_setopt(e, CURLOPT_HEADERDATA, &t);

  bool has_accept = false;
  for (const auto& h : r.headers) {
    // "Name;" is curl's form for a header with an empty value ("Name:" would remove it).
    std::string line = h.value.empty() ? h.name + ";" : h.name + ": " + h.value;
    t.headers = curl_slist_append(t.headers, line.c_str());
    if (strcasecmp(h.name.c_str(), "Accept") == 0) has_accept = true;
  }
  // Only what the caller gave: no default "Accept: */*", no "Expect: 100-continue".
  if (!has_accept) t.headers = curl_slist_append(t.headers, "Accept:");
  t.headers = curl_slist_append(t.headers, "Expect:");
  // curl does not copy the list, so the Transfer owns it until the handle is cleaned up.
  curl_easy_setopt(e, CURLOPT_HTTPHEADER, t.headers);

  if (r.method == Method::Post) {
    if (r.file) {
      t.mime = curl_mime_init(e);
      for (const auto& f : r.form) {
        curl_mimepart* part = curl_mime_addpart(t.mime);
        curl_mime_name(part, f.name.c_str());
        curl_mime_data(part, f.value.data(), f.value.size());
      }
      curl_mimepart* part = curl_mime_addpart(t.mime);
      curl_mime_name(part, r.file->field.c_str());
      curl_mime_filename(part, r.file->filename.c_str());
      curl_mime_type(part, r.file->content_type.c_str());
      // The explicit size lets the data contain zero bytes; curl copies it into the part.
      curl_mime_data(part, r.file->data.data(), r.file->data.size());
      curl_easy_setopt(e, CURLOPT_MIMEPOST, t.mime);
    } else {
      // Kept in the Transfer because CURLOPT_POSTFIELDS stores the pointer, not the text.
      t.form_body = EncodeForm(r.form);
      curl_easy_setopt(e, CURLOPT_POSTFIELDS, t.form_body.c_str());
      curl_easy_setopt(e, CURLOPT_POSTFIELDSIZE, static_cast<long>(t.form_body.size()));
    }
  } else {
    curl_easy_setopt(e, CURLOPT_HTTPGET, 1L);
  }
}

// Returns a valid id even when starting fails; the failure then reaches the callback as a
// ConnectionError, and Cancel still works on it until then.
Client::TransferId Client::Send(Request request, Callback done) {
  auto t = std::make_unique<Transfer>();
  t->id = next_id_++;
  t->request = std::move(request);
  t->done = std::move(done);
  TransferId id = t->id;
  t->easy = curl_easy_init();
  if (!t->easy) {
    Fail(std::move(t), "could not start the request");
    return id;
  }
  Configure(*t);
  CURLMcode rc = curl_multi_add_handle(multi_, t->easy);
  if (rc != CURLM_OK) {
    Fail(std::move(t), curl_multi_strerror(rc));
    return id;
  }
  transfers_.emplace(id, std::move(t));
  return id;
}

SendAwaiter Client::Send(Request request) { return SendAwaiter(*this, std::move(request)); }

void Client::Fail(std::unique_ptr<Transfer> t, std::string error) {
  t->response.outcome = Outcome::ConnectionError;
  t->response.error = std::move(error);
  // Delivered in the next I/O step like any other answer, never from inside Send.
  finished_.push_back(std::move(t));
}

void Client::Cancel(TransferId id) {
  auto it = transfers_.find(id);
  if (it != transfers_.end()) {
    // The handle must leave multi_ before erase destroys the Transfer and cleans it up.
    curl_multi_remove_handle(multi_, it->second->easy);
    transfers_.erase(it);
    return;
  }
  // A transfer that has ended but not been delivered can still be cancelled here. One whose
  // callback is running is in neither container, so the call does nothing.
  for (auto f = finished_.begin(); f != finished_.end(); ++f) {
    if ((*f)->id == id) {
      finished_.erase(f);
      return;
    }
  }
}

void Client::collect(std::vector<pollfd>& fds, double& max_wait) {
  for (auto [fd, what] : sockets_) {
    short events = 0;
    if (what & CURL_POLL_IN) events |= POLLIN;
    if (what & CURL_POLL_OUT) events |= POLLOUT;
    fds.push_back({fd, events, 0});
  }
  if (!finished_.empty()) {
    // Answers are already waiting, so the loop must not sleep before the next step.
    max_wait = 0;
  } else if (timer_) {
    double left = std::chrono::duration<double>(*timer_ - std::chrono::steady_clock::now()).count();
    // Can shorten the wait but not lengthen it: with max_wait 0.5 and 0.2 seconds left it becomes
    // 0.2, and an overdue timer makes it 0.
    if (left < max_wait) max_wait = left < 0 ? 0 : left;
  }
}

void Client::step(std::span<const pollfd> polled) {
  int running = 0;
  for (const pollfd& p : polled) {
    if (!p.revents) continue;
    int mask = 0;
    if (p.revents & POLLIN) mask |= CURL_CSELECT_IN;
    if (p.revents & POLLOUT) mask |= CURL_CSELECT_OUT;
    if (p.revents & (POLLERR | POLLHUP | POLLNVAL)) mask |= CURL_CSELECT_ERR;
    // May call OnSocket and change sockets_, which is fine here because the loop runs over the
    // polled list.
    curl_multi_socket_action(multi_, p.fd, mask, &running);
  }
  if (timer_ && *timer_ <= std::chrono::steady_clock::now()) {
    // Cleared before the call, since curl may set a new timer through OnTimer during it; clearing
    // afterwards would lose that one.
    timer_.reset();
    curl_multi_socket_action(multi_, CURL_SOCKET_TIMEOUT, 0, &running);
  }
  CollectFinished();

  // A callback may start or cancel transfers (or cancel one waiting here): take them one at a time.
  std::weak_ptr<Client*> alive = self_;
  while (!finished_.empty()) {
    std::unique_ptr<Transfer> t = std::move(finished_.front());
    finished_.pop_front();
    Callback done = std::move(t->done);
    Response response = std::move(t->response);
    // The Transfer is released before the callback runs, so in_flight no longer counts it and the
    // callback may destroy the client.
    t.reset();
    if (done) done(std::move(response));
    if (alive.expired()) return;  // the client was destroyed by a callback
  }
}

void Client::CollectFinished() {
  int left = 0;
  while (CURLMsg* msg = curl_multi_info_read(multi_, &left)) {
    if (msg->msg != CURLMSG_DONE) continue;
    Transfer* raw = nullptr;
    curl_easy_getinfo(msg->easy_handle, CURLINFO_PRIVATE, &raw);
    // Read before the handle is removed, because removal invalidates msg.
    CURLcode code = msg->data.result;
    curl_multi_remove_handle(multi_, msg->easy_handle);
    auto it = raw ? transfers_.find(raw->id) : transfers_.end();
    if (it == transfers_.end()) continue;
    std::unique_ptr<Transfer> t = std::move(it->second);
    transfers_.erase(it);
    long status = 0;
    curl_easy_getinfo(t->easy, CURLINFO_RESPONSE_CODE, &status);
    Response& r = t->response;
    r.status = status;
    r.outcome = OutcomeOf(code, status);
    if (code != CURLE_OK)
      r.error = t->error[0] ? t->error : curl_easy_strerror(code);
    else if (r.outcome == Outcome::ProtocolError)
      r.error = t->status_line.empty() ? "HTTP " + std::to_string(status) : t->status_line;
    // Callbacks are not run here, so that curl's message queue is drained before other code can
    // start or cancel transfers.
    finished_.push_back(std::move(t));
  }
}

void SendAwaiter::Start(engine::Waker waker) {
  // client_ does not keep the client alive; it tells whether self_ still exists.
  auto client = client_.lock();
  if (!client) {
    Response gone;
    gone.outcome = Outcome::ConnectionError;
    gone.error = "the HTTP client is gone";
    result_ = std::move(gone);
    waker.Wake();
    return;
  }
  // The callback holds this, so the awaiter must stay in place from here until it is answered or
  // abandoned. Send does not call back before it returns, so id_ is set first and the callback's
  // reset to 0 is not overwritten.
  id_ = (*client)->Send(std::move(request_), [this, waker](Response r) {
    id_ = 0;
    result_ = std::move(r);
    waker.Wake();
  });
}

// Cancelling drops the callback, which would otherwise write into a destroyed awaiter. An id_ of 0
// means nothing is in flight: not started, moved from or already answered.
void SendAwaiter::Abandon() {
  if (!id_) return;
  if (auto client = client_.lock()) (*client)->Cancel(id_);
  id_ = 0;
}

}  // namespace platform::http

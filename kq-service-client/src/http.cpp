#include <curl/curl.h>
#include <dlfcn.h>
#include <kq_core/text.h>
#include <kq_log/log.h>
#include <kq_runtime/bridge.h>
#include <kq_runtime/threads.h>
#include <kq_service_client/http.h>
#include <openssl/ssl.h>
#include <sys/socket.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <boost/beast/http/status.hpp>
#include <cerrno>
#include <condition_variable>
#include <cstdlib>
#include <deque>
#include <mutex>
#include <optional>
#include <thread>
#include <unordered_set>

namespace kq_service_client::http {

namespace {

using kq_core::text::equals_ignoring_ascii_case;

std::string_view trim_ows(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() &&
         (text.back() == ' ' || text.back() == '\t' || text.back() == '\r' || text.back() == '\n'))
    text.remove_suffix(1);
  return text;
}

// The value of a trust-store variable when it is set and not empty.
std::string trust_variable(const char* name) {
  const char* value = std::getenv(name);
  return value == nullptr ? std::string() : std::string(value);
}

}  // namespace

struct HttpClient::Shared {
  Options options;
  std::string ca_file;  // SSL_CERT_FILE when set
  std::string ca_dir;   // SSL_CERT_DIR when set
};

namespace {

// One request in flight: its easy handle and everything the callbacks fill.
struct Transfer {
  Request request;
  Completion done;
  std::shared_ptr<const HttpClient::Shared> shared;
  CURL* easy = nullptr;
  curl_slist* header_list = nullptr;
  Response response;
  bool status_seen = false;
  std::array<char, CURL_ERROR_SIZE> error{};
  // Set when the request is refused before sending; completed without a transfer.
  std::optional<TransportError> early_failure;

  ~Transfer() {
    if (header_list != nullptr) curl_slist_free_all(header_list);
    if (easy != nullptr) curl_easy_cleanup(easy);
  }
};

size_t on_body(char* data, size_t size, size_t count, void* user) {
  auto* transfer = static_cast<Transfer*>(user);
  transfer->response.body.append(data, size * count);
  return size * count;
}

size_t on_header(char* data, size_t size, size_t count, void* user) {
  auto* transfer = static_cast<Transfer*>(user);
  std::string_view line(data, size * count);
  if (line.starts_with("HTTP/")) {
    // A new status line (after a 1xx, or the first): the headers start again.
    transfer->response.headers.clear();
    transfer->status_seen = true;
  } else if (auto colon = line.find(':'); colon != std::string_view::npos) {
    transfer->response.headers.emplace_back(
        kq_core::text::ascii_lower(trim_ows(line.substr(0, colon))),
        std::string(trim_ows(line.substr(colon + 1))));
  }
  return size * count;
}

// Every socket of a transfer is close-on-exec from the start: a child process started meanwhile
// (the web view's processes, the browser) would otherwise keep the connection open after the
// transfer gave it up, and the service would never see it end.
curl_socket_t open_socket(void*, curlsocktype, curl_sockaddr* address) {
  const int fd = ::socket(address->family, address->socktype | SOCK_CLOEXEC, address->protocol);
  return fd < 0 ? CURL_SOCKET_BAD : fd;
}

// Sets the options of one easy handle and keeps the first refusal: a refused option (the
// certificate check, the allowed protocols, no redirects...) must never be silently dropped.
class Setter {
 public:
  explicit Setter(CURL* easy) : easy_(easy) {}

  template <class Value>
  void operator()(CURLoption option, Value value) {
    if (code_ != CURLE_OK) return;
    code_ = curl_easy_setopt(easy_, option, value);
  }

  std::optional<TransportError> failure() const {
    if (code_ == CURLE_OK) return std::nullopt;
    return TransportError{
        std::string("cannot configure the transfer: ") + curl_easy_strerror(code_), false};
  }

 private:
  CURL* easy_;
  CURLcode code_ = CURLE_OK;
};

// Whether libcurl may send the request again on its own: only a GET. libcurl re-sends a request
// on a new connection when a reused one is found closed before any answer, which for any other
// method can act twice at the service.
bool safe_to_repeat(const Request& request) {
  return request.method == "GET";
}

// Configures the easy handle of a transfer. Returns a failure when curl refuses a setting.
std::optional<TransportError> configure(Transfer& t) {
  t.easy = curl_easy_init();
  if (t.easy == nullptr) return TransportError{"cannot create a transfer", false};
  Setter set(t.easy);
  const HttpClient::Shared& shared = *t.shared;
  const Options& o = shared.options;
  set(CURLOPT_PRIVATE, &t);
  set(CURLOPT_ERRORBUFFER, t.error.data());
  set(CURLOPT_NOSIGNAL, 1L);
  set(CURLOPT_OPENSOCKETFUNCTION, open_socket);
  set(CURLOPT_URL, t.request.url.c_str());
  set(CURLOPT_PROTOCOLS_STR, "http,https");
  set(CURLOPT_FOLLOWLOCATION, 0L);
  set(CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(o.connect_timeout.count()));
  set(CURLOPT_TIMEOUT_MS, static_cast<long>(o.total_timeout.count()));
  set(CURLOPT_SSL_VERIFYPEER, 1L);
  set(CURLOPT_SSL_VERIFYHOST, 2L);
  if (!o.user_agent.empty()) set(CURLOPT_USERAGENT, o.user_agent.c_str());
  // libcurl's trust store is fixed when it is built; the usual variables name another one.
  if (!shared.ca_file.empty()) set(CURLOPT_CAINFO, shared.ca_file.c_str());
  if (!shared.ca_dir.empty()) set(CURLOPT_CAPATH, shared.ca_dir.c_str());
  set(CURLOPT_WRITEFUNCTION, on_body);
  set(CURLOPT_WRITEDATA, &t);
  set(CURLOPT_HEADERFUNCTION, on_header);
  set(CURLOPT_HEADERDATA, &t);
  if (!safe_to_repeat(t.request)) set(CURLOPT_FRESH_CONNECT, 1L);

  const std::string& method = t.request.method;
  if (method == "GET" && !t.request.has_body) {
    set(CURLOPT_HTTPGET, 1L);
  } else {
    if (method != "POST") set(CURLOPT_CUSTOMREQUEST, method.c_str());
    if (t.request.has_body || method == "POST") {
      set(CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(t.request.body.size()));
      set(CURLOPT_POSTFIELDS, t.request.body.data());
    }
  }

  bool has_content_type = false;
  bool has_accept = false;
  const auto append = [&t](const std::string& line) {
    curl_slist* longer = curl_slist_append(t.header_list, line.c_str());
    if (longer == nullptr) return false;
    t.header_list = longer;
    return true;
  };
  for (const Header& h : t.request.headers) {
    has_content_type = has_content_type || equals_ignoring_ascii_case(h.name, "content-type");
    has_accept = has_accept || equals_ignoring_ascii_case(h.name, "accept");
    // "Name;" is curl's way to send a header with an empty value.
    if (!append(h.value.empty() ? h.name + ";" : h.name + ": " + h.value))
      return TransportError{"cannot configure the transfer: out of memory", false};
  }
  // Without these curl would add a form content type and "Accept: */*" of its own.
  if ((!has_content_type && !append("Content-Type:")) || (!has_accept && !append("Accept:")) ||
      !append("Expect:")) {
    return TransportError{"cannot configure the transfer: out of memory", false};
  }
  set(CURLOPT_HTTPHEADER, t.header_list);
  return set.failure();
}

std::atomic<detail::EngineHook> engine_hook = nullptr;

// Tells the test hook, if any, of the next step; true when the hook fails it.
bool hooked_failure(detail::EngineStep step) {
  const detail::EngineHook hook = engine_hook.load();
  return hook != nullptr && hook(step);
}

constexpr std::string_view kAbandoned = "the transfer was abandoned";

// The I/O thread and its multi handle. One runs at a time, started by the first transfer after
// the previous one stopped; stopping it (`stop_engine`) ends the transfers in flight with
// "the transfer was abandoned" and joins the thread.
class Engine {
 public:
  Engine() {
    multi_ = curl_multi_init();
    thread_ = std::thread([this] { loop(); });
  }

  ~Engine() {
    {
      std::lock_guard lock(mutex_);
      stopping_ = true;
      wake_ = true;
      woken_.notify_one();
      if (multi_ != nullptr) curl_multi_wakeup(multi_);
    }
    thread_.join();
  }

  Engine(const Engine&) = delete;
  Engine& operator=(const Engine&) = delete;

  void submit(std::unique_ptr<Transfer> transfer) {
    std::lock_guard lock(mutex_);
    incoming_.push_back(std::move(transfer));
    wake_ = true;
    woken_.notify_one();
    // Under the lock: the loop swaps a broken handle for a new one under it before cleaning up.
    if (multi_ != nullptr) curl_multi_wakeup(multi_);
  }

 private:
  void loop() {
    // After the multi handle failed nothing runs: wait for new work before driving the new
    // handle, so a handle that keeps failing fails each request instead of spinning.
    bool failed = false;
    std::deque<std::unique_ptr<Transfer>> batch;
    for (;;) {
      batch.clear();
      // Without a multi handle (its creation failed) nothing can run either.
      const bool idle = failed || current_multi() == nullptr;
      if (idle) hooked_failure(detail::EngineStep::Idle);
      {
        std::unique_lock lock(mutex_);
        // With no transfer running there is nothing to poll either: the thread sleeps until the
        // next submit instead of waking every second.
        if (idle || running_.empty()) woken_.wait(lock, [this] { return wake_; });
        if (stopping_) {
          batch.swap(incoming_);
          break;
        }
        if (multi_ == nullptr) multi_ = curl_multi_init();
        wake_ = false;
        failed = false;
        batch.swap(incoming_);
      }
      CURLM* multi = current_multi();
      for (auto& transfer : batch) start(multi, std::move(transfer));
      if (multi == nullptr) continue;
      int running = 0;
      if (const CURLMcode code = perform(multi, &running); code != CURLM_OK) {
        fail_all(code);
        failed = true;
        continue;
      }
      int left = 0;
      while (CURLMsg* message = curl_multi_info_read(multi, &left)) {
        if (message->msg == CURLMSG_DONE) finish(message->easy_handle, message->data.result);
      }
      if (running_.empty()) continue;
      if (const CURLMcode code = poll(multi); code != CURLM_OK) {
        fail_all(code);
        failed = true;
      }
    }
    abandon_all(std::move(batch));
  }

  // The two calls that drive the multi handle, unless a test makes them fail.
  static CURLMcode perform(CURLM* multi, int* running) {
    if (hooked_failure(detail::EngineStep::Perform)) return CURLM_INTERNAL_ERROR;
    return curl_multi_perform(multi, running);
  }
  static CURLMcode poll(CURLM* multi) {
    if (hooked_failure(detail::EngineStep::Poll)) return CURLM_INTERNAL_ERROR;
    return curl_multi_poll(multi, nullptr, 0, 1000, nullptr);
  }

  CURLM* current_multi() {
    std::lock_guard lock(mutex_);
    return multi_;
  }

  // The multi handle failed: every transfer it carries ends with the error, and a new handle
  // takes its place, so callers are never left waiting on a broken one.
  void fail_all(CURLMcode code) {
    CURLM* broken = current_multi();
    const std::string text =
        std::string("the transfer engine failed: ") + curl_multi_strerror(code);
    for (Transfer* transfer : running_) {
      curl_multi_remove_handle(broken, transfer->easy);
      std::unique_ptr<Transfer> owned(transfer);
      owned->done(kq_core::Err(TransportError{text, owned->status_seen}));
    }
    running_.clear();
    CURLM* fresh = curl_multi_init();
    {
      std::lock_guard lock(mutex_);
      multi_ = fresh;
    }
    curl_multi_cleanup(broken);
  }

  // The engine stops: the transfers not yet started and those in flight end as abandoned, and
  // the multi handle goes with its connections.
  void abandon_all(std::deque<std::unique_ptr<Transfer>> waiting) {
    CURLM* multi = current_multi();
    for (auto& transfer : waiting)
      transfer->done(kq_core::Err(TransportError{std::string(kAbandoned), false}));
    for (Transfer* transfer : running_) {
      curl_multi_remove_handle(multi, transfer->easy);
      std::unique_ptr<Transfer> owned(transfer);
      owned->done(kq_core::Err(TransportError{std::string(kAbandoned), owned->status_seen}));
    }
    running_.clear();
    {
      std::lock_guard lock(mutex_);
      multi_ = nullptr;
    }
    if (multi != nullptr) curl_multi_cleanup(multi);
  }

  void start(CURLM* multi, std::unique_ptr<Transfer> transfer) {
    if (!transfer->early_failure) transfer->early_failure = configure(*transfer);
    if (transfer->early_failure) {
      transfer->done(kq_core::Err(*transfer->early_failure));
      return;
    }
    if (multi == nullptr || curl_multi_add_handle(multi, transfer->easy) != CURLM_OK) {
      transfer->done(kq_core::Err(TransportError{"cannot start the transfer", false}));
      return;
    }
    running_.insert(transfer.release());  // owned by the multi handle until `finish`
  }

  void finish(CURL* easy, CURLcode code) {
    Transfer* raw = nullptr;
    curl_easy_getinfo(easy, CURLINFO_PRIVATE, &raw);
    running_.erase(raw);
    std::unique_ptr<Transfer> transfer(raw);
    curl_multi_remove_handle(current_multi(), easy);
    if (code != CURLE_OK) {
      std::string text = transfer->error[0] != '\0' ? std::string(transfer->error.data())
                                                    : std::string(curl_easy_strerror(code));
      transfer->done(kq_core::Err(TransportError{std::move(text), transfer->status_seen}));
      return;
    }
    long status = 0;
    if (curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &status) != CURLE_OK || status <= 0) {
      transfer->done(kq_core::Err(TransportError{"no status in the answer", true}));
      return;
    }
    transfer->response.status = static_cast<unsigned>(status);
    transfer->done(std::move(transfer->response));
  }

  // `multi_` is replaced on the I/O thread only; the lock is for `submit`'s wake-up.
  CURLM* multi_ = nullptr;
  std::thread thread_;
  std::mutex mutex_;
  std::condition_variable woken_;
  bool wake_ = false;
  bool stopping_ = false;
  std::deque<std::unique_ptr<Transfer>> incoming_;
  std::unordered_set<Transfer*> running_;  // I/O thread only
};

// The running engine, if any. Never destroyed with the statics: `stop_engine` ends it, from
// `main` or from the exit handler that `threads::on_stop` installs.
struct Engines {
  std::mutex mutex;
  Engine* current = nullptr;
};

Engines& engines() {
  static auto* engines = new Engines();
  return *engines;
}

void stop_engine() {
  Engines& e = engines();
  std::unique_ptr<Engine> stopping;
  {
    std::lock_guard lock(e.mutex);
    stopping.reset(e.current);
    e.current = nullptr;
  }
  // Joined outside the lock: a completion that runs meanwhile may submit again (to a new engine).
}

void submit(std::unique_ptr<Transfer> transfer) {
  Engines& e = engines();
  std::lock_guard lock(e.mutex);
  if (e.current == nullptr) {
    // libcurl initialises OpenSSL here, which installs OpenSSL's exit-time cleanup before the
    // exit handler that stops the engine: the engine thread is joined before that cleanup runs.
    curl_global_init(CURL_GLOBAL_DEFAULT);
    OPENSSL_init_ssl(0, nullptr);
    e.current = new Engine();
    kq_runtime::threads::on_stop(&stop_engine);
  }
  e.current->submit(std::move(transfer));
}

}  // namespace

std::string_view Request::header(std::string_view name) const {
  for (const Header& h : headers) {
    if (equals_ignoring_ascii_case(h.name, name)) return h.value;
  }
  return {};
}

void Request::set_header(std::string name, std::string value, bool sensitive) {
  for (Header& h : headers) {
    if (equals_ignoring_ascii_case(h.name, name)) {
      h.value = std::move(value);
      h.sensitive = sensitive;
      return;
    }
  }
  headers.push_back({std::move(name), std::move(value), sensitive});
}

std::string_view Response::header(std::string_view name) const {
  for (const auto& [key, value] : headers) {
    if (equals_ignoring_ascii_case(key, name)) return value;
  }
  return {};
}

bool is_valid_header_value(std::string_view value) {
  return std::none_of(value.begin(), value.end(), [](char c) {
    auto byte = static_cast<unsigned char>(c);
    return (byte < 0x20 && byte != '\t') || byte == 0x7F;
  });
}

kq_core::Result<HttpClient, TransportError> HttpClient::create(Options options) {
  static const CURLcode init = curl_global_init(CURL_GLOBAL_DEFAULT);
  if (init != CURLE_OK) return kq_core::Err(TransportError{curl_easy_strerror(init), false});
  return HttpClient(std::make_shared<const Shared>(
      Shared{std::move(options), trust_variable("SSL_CERT_FILE"), trust_variable("SSL_CERT_DIR")}));
}

const Options& HttpClient::options() const {
  return shared_->options;
}

void HttpClient::send(Request request, Completion done) const {
  auto transfer = std::make_unique<Transfer>();
  for (const Header& h : request.headers) {
    if (!is_valid_header_value(h.value) || h.name.empty()) {
      // The value stays out of the text: it may be a secret.
      transfer->early_failure =
          TransportError{"invalid HTTP header value for \"" + h.name + "\"", false};
      break;
    }
  }
  transfer->request = std::move(request);
  transfer->done = std::move(done);
  transfer->shared = shared_;
  submit(std::move(transfer));
}

kq_runtime::task::Task<Exchanged> exchange(HttpClient http, Request request, FailureLog log) {
  auto [done, pending] = kq_runtime::bridge::completion<Exchanged>();
  http.send(std::move(request),
            [done = done](Exchanged outcome) { done.complete(std::move(outcome)); });
  std::optional<Exchanged> outcome = co_await std::move(pending);
  if (!outcome)
    outcome = Exchanged(kq_core::Err(TransportError{"the transfer was abandoned", false}));
  if (!outcome->ok() && !outcome->error().answer_started) {
    KQ_LOG_DEBUG(log.target, log.message, kq_log::display("path", log.path),
                 kq_log::display("error", outcome->error().text));
  }
  co_return std::move(*outcome);
}

void detail::set_engine_hook(EngineHook hook) {
  engine_hook.store(hook);
}

std::string_view reason_phrase(unsigned status) {
  namespace beast_http = boost::beast::http;
  const beast_http::status known = beast_http::int_to_status(status);
  // Beast also names three codes that only some servers use; they are no registered statuses.
  if (known == beast_http::status::unknown ||
      known == beast_http::status::connection_closed_without_response ||
      known == beast_http::status::client_closed_request ||
      known == beast_http::status::network_connect_timeout_error) {
    return {};
  }
  const auto reason = beast_http::obsolete_reason(known);
  return {reason.data(), reason.size()};
}

}  // namespace kq_service_client::http

// ---- libcurl's own sockets -------------------------------------------------------------------
//
// Besides the sockets of its transfers (made through `open_socket` above), libcurl 7.88 makes
// sockets of its own without SOCK_CLOEXEC and offers no hook for them: the socket pair that wakes
// a multi handle (open for as long as the handle lives), the socket pair of each threaded name
// look-up, and a probe for IPv6. Setting FD_CLOEXEC afterwards would leave a moment in which a
// child started by another thread (the web view starts its processes from the main thread while
// the I/O thread runs libcurl) inherits them. So the program's `socket` and `socketpair` stand in
// front of the C library's: a call from libcurl's code gets SOCK_CLOEXEC added, every other call
// goes through unchanged. Newer libcurl releases make these sockets close-on-exec themselves.
namespace {

// Whether `address` lies in the code of the library that holds libcurl.
bool in_libcurl(const void* address) {
  static const void* const curl_base = [] {
    Dl_info info{};
    return dladdr(reinterpret_cast<void*>(&curl_version), &info) != 0 ? info.dli_fbase : nullptr;
  }();
  Dl_info info{};
  return curl_base != nullptr && dladdr(address, &info) != 0 && info.dli_fbase == curl_base;
}

template <class Function>
Function* next_definition(const char* name) {
  return reinterpret_cast<Function*>(dlsym(RTLD_NEXT, name));
}

}  // namespace

extern "C" int socket(int domain, int type, int protocol) noexcept {
  static auto* const real = next_definition<int(int, int, int)>("socket");
  if (real == nullptr) {
    errno = ENOSYS;
    return -1;
  }
  if (in_libcurl(__builtin_return_address(0))) type |= SOCK_CLOEXEC;
  return real(domain, type, protocol);
}

extern "C" int socketpair(int domain, int type, int protocol, int fds[2]) noexcept {
  static auto* const real = next_definition<int(int, int, int, int*)>("socketpair");
  if (real == nullptr) {
    errno = ENOSYS;
    return -1;
  }
  if (in_libcurl(__builtin_return_address(0))) type |= SOCK_CLOEXEC;
  return real(domain, type, protocol, fds);
}

// kq-fake-service: the stateful fake of the time-tracking service, for demos and end-to-end tests.
//
//   kq-fake-service [--tls] [--port N] [--approve-after N] [--token TEXT]
//
// Prints the base URL (and, with --tls, the certificate file to trust through SSL_CERT_FILE), then
// serves until interrupted. Log in from the client with the device login; it is approved after
// `--approve-after` polls (default 2) and hands out `--token` (default "demo-device-token").
//
// Tests look inside and inject faults over HTTP, under a prefix the real service never uses:
//   GET  /_fake/requests   every request so far (control requests left out), one JSON object a
//                          line: method, path, query, authorization (or null), body
//   POST /_fake/enqueue?method=M&path=P&status=S[&count=N][&retry_after=T][&fault=drop|silent]
//                          answers the next N requests for M and P with status S and the request's
//                          body (JSON), before the stateful answers
//   POST /_fake/hold?method=M&path=P
//                          holds every later request for M and P, once recorded, until released,
//                          then answers it as before; for a route with a standing answer (400
//                          otherwise)
//   POST /_fake/release?method=M&path=P
//                          lets the held requests for M and P go on, and holds no more
//   POST /_fake/state      replaces the state document with the request's body (a whole document)
//   POST /_fake/activity   replaces the activity feed with the request's body
#include <kq_core/wire.h>
#include <kq_testing/fake_service.h>
#include <kq_testing/stateful.h>

#include <charconv>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>

namespace {

constexpr std::string_view kUsage =
    "usage: kq-fake-service [--tls] [--port N] [--approve-after N] [--token TEXT]\n";
constexpr std::string_view kControl = "/_fake/";

bool parse_number(std::string_view text, unsigned long& out) {
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), out);
  return ec == std::errc() && end == text.data() + text.size();
}

// The query's name=value pairs; values are taken as sent (the control client sends no escapes).
std::map<std::string, std::string, std::less<>> query_pairs(std::string_view query) {
  std::map<std::string, std::string, std::less<>> pairs;
  while (!query.empty()) {
    const size_t amp = query.find('&');
    const std::string_view pair = query.substr(0, amp);
    const size_t eq = pair.find('=');
    if (eq != std::string_view::npos) pairs.emplace(pair.substr(0, eq), pair.substr(eq + 1));
    query = amp == std::string_view::npos ? std::string_view() : query.substr(amp + 1);
  }
  return pairs;
}

kq_testing::Answer list_requests(const kq_testing::FakeService& service) {
  std::string out;
  for (const auto& request : service.requests()) {
    if (request.path.starts_with(kControl)) continue;
    kq_core::wire::Writer writer;
    writer.begin_object();
    writer.key("method");
    writer.string(request.method);
    writer.key("path");
    writer.string(request.path);
    writer.key("query");
    writer.string(request.query);
    writer.key("authorization");
    if (auto auth = request.header("authorization")) {
      writer.string(*auth);
    } else {
      writer.null();
    }
    writer.key("body");
    writer.string(request.body);
    writer.end_object();
    out += writer.take();
    out += '\n';
  }
  kq_testing::Answer answer;
  answer.headers = {{"content-type", "application/x-ndjson"}};
  answer.body = std::move(out);
  return answer;
}

kq_testing::Answer enqueue(kq_testing::FakeService& service, const kq_testing::Recorded& request) {
  auto pairs = query_pairs(request.query);
  unsigned long status = 0;
  unsigned long count = 1;
  const auto method = pairs.find("method");
  const auto path = pairs.find("path");
  const auto status_text = pairs.find("status");
  const auto count_text = pairs.find("count");
  if (method == pairs.end() || path == pairs.end() || status_text == pairs.end() ||
      !parse_number(status_text->second, status) || status < 100 || status > 599 ||
      (count_text != pairs.end() && !parse_number(count_text->second, count))) {
    return kq_testing::Answer::api_error(400, "bad_request", "method, path and status needed");
  }
  kq_testing::Answer answer = kq_testing::Answer::json(request.body, static_cast<unsigned>(status));
  if (request.body.empty()) answer = kq_testing::Answer::empty(static_cast<unsigned>(status));
  if (auto retry = pairs.find("retry_after"); retry != pairs.end())
    answer.headers.emplace_back("retry-after", retry->second);
  if (auto fault = pairs.find("fault"); fault != pairs.end()) {
    if (fault->second == "drop") answer.fault = kq_testing::Answer::Fault::Drop;
    if (fault->second == "silent") answer.fault = kq_testing::Answer::Fault::Silent;
  }
  for (unsigned long i = 0; i < count; ++i) service.enqueue(method->second, path->second, answer);
  return kq_testing::Answer::empty(204);
}

// Requests held back until the test lets them go: the client waits for an answer meanwhile,
// as it does with a slow service, for as long as the test needs. Handlers run on the service's
// connection threads; `stop` lets every held request go before the service joins them.
class Holds {
 public:
  kq_testing::Answer hold(kq_testing::FakeService& service, const kq_testing::Recorded& request) {
    auto route = route_of(request);
    if (!route) return kq_testing::Answer::api_error(400, "bad_request", "method and path needed");
    kq_testing::Handler inner = service.handler(route->first, route->second);
    std::lock_guard lock(mutex_);
    if (!wrapped_.contains(*route)) {
      if (!inner) return kq_testing::Answer::api_error(400, "bad_request", "no standing answer");
      wrapped_.insert(*route);
      service.on(route->first, route->second,
                 [this, route = *route, inner](const kq_testing::Recorded& held) {
                   {
                     std::unique_lock wait(mutex_);
                     released_.wait(wait, [&] { return stopping_ || !held_.contains(route); });
                   }
                   return inner(held);
                 });
    }
    held_.insert(*route);
    return kq_testing::Answer::empty(204);
  }

  kq_testing::Answer release(const kq_testing::Recorded& request) {
    auto route = route_of(request);
    if (!route) return kq_testing::Answer::api_error(400, "bad_request", "method and path needed");
    {
      std::lock_guard lock(mutex_);
      held_.erase(*route);
    }
    released_.notify_all();
    return kq_testing::Answer::empty(204);
  }

  void stop() {
    {
      std::lock_guard lock(mutex_);
      stopping_ = true;
    }
    released_.notify_all();
  }

 private:
  using Route = std::pair<std::string, std::string>;
  static std::optional<Route> route_of(const kq_testing::Recorded& request) {
    auto pairs = query_pairs(request.query);
    const auto method = pairs.find("method");
    const auto path = pairs.find("path");
    if (method == pairs.end() || path == pairs.end()) return std::nullopt;
    return Route{method->second, path->second};
  }

  std::mutex mutex_;
  std::condition_variable released_;
  std::set<Route> held_;
  std::set<Route> wrapped_;
  bool stopping_ = false;
};

// Replaces a document of the stateful service with the request's body; 400 with the reason when
// the body is no such document.
template <class T, class Set>
kq_testing::Answer replace(const kq_testing::Recorded& request, Set set) {
  auto decoded = kq_core::wire::decode<T>(request.body);
  if (!decoded.ok())
    return kq_testing::Answer::api_error(400, "bad_request", decoded.error().display());
  set(std::move(decoded).value());
  return kq_testing::Answer::empty(204);
}

}  // namespace

int main(int argc, char** argv) {
  kq_testing::FakeService::Options options;
  kq_testing::StatefulService::Options stateful_options;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    const bool has_value = i + 1 < argc;
    unsigned long number = 0;
    if (arg == "--tls") {
      options.tls = true;
    } else if (arg == "--port" && has_value && parse_number(argv[i + 1], number) &&
               number <= 65535) {
      options.port = static_cast<uint16_t>(number);
      ++i;
    } else if (arg == "--approve-after" && has_value && parse_number(argv[i + 1], number) &&
               number <= 1000) {
      stateful_options.polls_until_approved = static_cast<int>(number);
      ++i;
    } else if (arg == "--token" && has_value && argv[i + 1][0] != '\0') {
      stateful_options.device_token = argv[i + 1];
      ++i;
    } else {
      std::fwrite(kUsage.data(), 1, kUsage.size(), stderr);
      return 2;
    }
  }
  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGINT);
  sigaddset(&signals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);

  Holds holds;  // outlives the service's threads
  kq_testing::FakeService service(options);
  kq_testing::StatefulService stateful(service, kq_testing::StatefulService::fixture_state(),
                                       stateful_options);
  service.on("GET", "/_fake/requests",
             [&service](const kq_testing::Recorded&) { return list_requests(service); });
  service.on("POST", "/_fake/enqueue",
             [&service](const kq_testing::Recorded& r) { return enqueue(service, r); });
  service.on("POST", "/_fake/hold",
             [&](const kq_testing::Recorded& r) { return holds.hold(service, r); });
  service.on("POST", "/_fake/release",
             [&holds](const kq_testing::Recorded& r) { return holds.release(r); });
  service.on("POST", "/_fake/state", [&stateful](const kq_testing::Recorded& r) {
    return replace<kq_core::proto::StateView>(
        r, [&stateful](kq_core::proto::StateView s) { stateful.set_state(std::move(s)); });
  });
  service.on("POST", "/_fake/activity", [&stateful](const kq_testing::Recorded& r) {
    return replace<kq_core::activity::ActivityResponse>(
        r, [&stateful](kq_core::activity::ActivityResponse a) {
          stateful.set_activity(std::move(a));
        });
  });
  std::printf("%s\n", service.base_url().c_str());
  if (options.tls) std::printf("SSL_CERT_FILE=%s\n", service.certificate_file().c_str());
  std::fflush(stdout);
  int received = 0;
  sigwait(&signals, &received);
  holds.stop();
  return 0;
}

// A program that starts every process-wide thread of the libraries and returns from `main` while
// they are busy: a WebSocket opening and an HTTP transfer to the service named, and a browser
// opener that keeps running (its reaper waits for it).
//
//   kq_exit_child <base URL> <WebSocket URL> stop|return
//
// "stop" calls `stop_threads()` before returning, as the program's and the tests' mains do, and
// checks that this thread is then the only one; "return" leaves the threads to the exit handlers.
// Either way an exit handler that runs just before OpenSSL's cleanup checks that no other thread
// is left. Exit status 0, or 3 when a thread was left; the sanitizers report anything else.
#include <dirent.h>
#include <kq_desktop_client/system.h>
#include <kq_runtime/threads.h>
#include <kq_service_client/http.h>
#include <kq_service_client/websocket.h>
#include <openssl/ssl.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <future>
#include <memory>
#include <string>
#include <string_view>

namespace {

namespace http = kq_service_client::http;
namespace websocket = kq_service_client::websocket;

size_t thread_count() {
  DIR* tasks = opendir("/proc/self/task");
  if (tasks == nullptr) return 0;
  size_t count = 0;
  while (const dirent* entry = readdir(tasks)) {
    if (entry->d_name[0] != '.') ++count;
  }
  closedir(tasks);
  return count;
}

void fail_if_threads_left() {
  if (thread_count() != 1) _exit(3);
}

websocket::OpenRequest socket_request(std::string url) {
  return {std::move(url), {{"Sec-WebSocket-Protocol", "kq.v1"}}, "kq.v1", std::chrono::seconds(10)};
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) return 2;
  const std::string base = argv[1];
  const std::string socket_url = argv[2];
  const std::string_view mode = argv[3];

  // OpenSSL's exit handler comes first, so it runs last; the check runs just before it, after the
  // handlers that the libraries install when they start their threads.
  OPENSSL_init_ssl(0, nullptr);
  std::atexit(fail_if_threads_left);

  {
    // A TLS connection that is open and then dropped: the I/O thread holds OpenSSL's per-thread
    // state from here on.
    auto opened = std::make_shared<std::promise<bool>>();
    websocket::Connection::open(socket_request(socket_url), [opened](auto result) {
      const bool ok = result.ok();
      if (ok) {
        // Gone before `main` goes on, as a program's connections are before it stops the threads.
        auto connection = std::move(result).value();
      }
      opened->set_value(ok);
    });
    auto answer = opened->get_future();
    if (answer.wait_for(std::chrono::seconds(30)) != std::future_status::ready || !answer.get())
      return 4;
  }

  // Left running: a second opening, a transfer, and an opener that outlives this program.
  websocket::Connection::open(socket_request(socket_url), [](auto) {});
  auto client = http::HttpClient::create({});
  if (!client.ok()) return 5;
  client->send({"GET", base + "/api/v1/state", {}, {}, false}, [](auto) {});
  kq_desktop_client::system::SpawnLauncher launcher(std::chrono::milliseconds(0));
  if (!launcher.launch({"sleep", "3"}).ok()) return 6;

  if (mode == "stop") {
    kq_runtime::threads::stop_threads();
    fail_if_threads_left();
  }
  return 0;
}

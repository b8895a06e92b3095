// kq-fake-service: the stateful fake of the time-tracking service, for demos and manual tests.
//
//   kq-fake-service [--tls]
//
// Prints the base URL (and, with --tls, the certificate file to trust through SSL_CERT_FILE), then
// serves until interrupted. Log in from the client with the device login; it is approved after two
// polls.
#include <kq_testing/fake_service.h>
#include <kq_testing/stateful.h>

#include <csignal>
#include <cstdio>
#include <cstring>
#include <string>

int main(int argc, char** argv) {
  kq_testing::FakeService::Options options;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--tls") == 0) {
      options.tls = true;
    } else {
      std::fprintf(stderr, "usage: kq-fake-service [--tls]\n");
      return 2;
    }
  }
  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGINT);
  sigaddset(&signals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);

  kq_testing::FakeService service(options);
  kq_testing::StatefulService stateful(service, kq_testing::StatefulService::fixture_state());
  std::printf("%s\n", service.base_url().c_str());
  if (options.tls) std::printf("SSL_CERT_FILE=%s\n", service.certificate_file().c_str());
  std::fflush(stdout);
  int received = 0;
  sigwait(&signals, &received);
  return 0;
}

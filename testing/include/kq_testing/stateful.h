// A small stand-in for the real service, for demos and end-to-end tests: it keeps a state
// document and changes it as the service would when timers and the working time start and stop,
// bookings arrive and tickets are tracked or untracked, announcing every change on the event
// socket. It also runs the device login: a started login is approved after `polls_until_approved`
// polls and hands out `device_token`.
//
// It installs its handlers on a `FakeService`; answers scripted there with `enqueue` still come
// first, so faults can be injected into a stateful run.
#pragma once

#include <kq_core/activity.h>
#include <kq_core/proto.h>
#include <kq_testing/fake_service.h>

#include <memory>
#include <mutex>
#include <string>

namespace kq_testing {

class StatefulService {
 public:
  struct Options {
    std::string device_token = "demo-device-token";
    int polls_until_approved = 2;
    int64_t poll_interval_seconds = 1;
  };

  // The fixture documents under testing/fixtures.
  static kq_core::proto::StateView fixture_state();
  static kq_core::activity::ActivityResponse fixture_activity();

  StatefulService(FakeService& service, kq_core::proto::StateView initial);
  StatefulService(FakeService& service, kq_core::proto::StateView initial, Options options);
  ~StatefulService();
  StatefulService(const StatefulService&) = delete;
  StatefulService& operator=(const StatefulService&) = delete;

  kq_core::proto::StateView state() const;
  // Replace the document (or the activity feed) and announce the change on the event socket.
  void set_state(kq_core::proto::StateView state);
  void set_activity(kq_core::activity::ActivityResponse activity);

 private:
  struct Impl;
  std::shared_ptr<Impl> impl_;  // shared with the handlers, which may outlive a request
};

}  // namespace kq_testing

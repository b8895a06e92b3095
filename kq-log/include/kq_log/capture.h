// A subscriber that records every event, for tests: assert on what a reader of the log would see.
#pragma once

#include <kq_log/log.h>

#include <mutex>
#include <string>
#include <vector>

namespace kq_log {

struct CapturedField {
  std::string name;
  Form form;
  std::string value;
};

struct Captured {
  Level level;
  std::string target;
  std::string message;
  std::vector<CapturedField> fields;
  // "LEVEL target: message name=value ...", the line format without the time stamp.
  std::string line;

  // The value of the named field, or nullptr.
  const CapturedField* field(std::string_view name) const;
};

// Records events from any thread. While alive it replaces the process-wide subscriber.
class Capture final : public Subscriber {
 public:
  explicit Capture(Level most_verbose = Level::Trace);
  ~Capture() override;

  Level max_level() const override { return most_verbose_; }
  bool enabled(Level level, std::string_view target) const override;
  void on_event(const Event& event) override;

  std::vector<Captured> events() const;
  std::vector<std::string> lines() const;
  // Whether any recorded line contains `needle`.
  bool contains(std::string_view needle) const;
  void clear();

 private:
  Level most_verbose_;
  mutable std::mutex mutex_;
  std::vector<Captured> events_;
  ScopedOverride override_{*this};
};

}  // namespace kq_log

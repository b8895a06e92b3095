/*
 * Each event is copied into owned strings and formatted into one line, then appended to a vector
 * under a mutex. Readers take the same mutex and get copies, so results stay valid while other
 * threads keep logging.
 */
#include <kq_log/capture.h>

namespace kq_log {

const CapturedField* Captured::field(std::string_view name) const {
  for (const auto& f : fields) {
    if (f.name == name) return &f;
  }
  return nullptr;
}

// `override_` is declared last, so it publishes this object only once the level, mutex and vector
// exist. It is also destroyed first, waiting for threads still inside `on_event` before those
// members go.
Capture::Capture(Level most_verbose) : most_verbose_(most_verbose) {}

Capture::~Capture() = default;

bool Capture::enabled(Level level, std::string_view /*target*/) const {
  return level >= most_verbose_;
}

void Capture::on_event(const Event& event) {
  Captured captured{event.level, std::string(event.target), std::string(event.message), {}, {}};
  for (const Field& f : event.fields)
    captured.fields.push_back({std::string(f.name), f.form, f.value});
  captured.line = std::string(level_name(event.level)) + " " + captured.target + ": " +
                  format_message_and_fields(event);
  // Copying and formatting happen before the lock, so emitting threads contend only for the
  // append.
  std::lock_guard lock(mutex_);
  events_.push_back(std::move(captured));
}

std::vector<Captured> Capture::events() const {
  std::lock_guard lock(mutex_);
  return events_;
}

std::vector<std::string> Capture::lines() const {
  std::lock_guard lock(mutex_);
  std::vector<std::string> out;
  out.reserve(events_.size());
  for (const auto& e : events_) out.push_back(e.line);
  return out;
}

bool Capture::contains(std::string_view needle) const {
  std::lock_guard lock(mutex_);
  for (const auto& e : events_) {
    if (e.line.find(needle) != std::string::npos) return true;
  }
  return false;
}

void Capture::clear() {
  std::lock_guard lock(mutex_);
  events_.clear();
}

}  // namespace kq_log

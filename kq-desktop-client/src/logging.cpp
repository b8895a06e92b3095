/*
 * Sends log events to standard error and, where possible, to a file per UTC day. init builds a
 * Pipeline from a Config and installs it; from then on the pipeline answers which events the
 * Filter admits and formats each one for both outputs. DailyFile changes files when the day
 * changes and prunes old ones each time it opens a new one. A log folder that cannot be used costs
 * only the file: the pipeline is still built, and report says why.
 */
#include <fcntl.h>
#include <kq_core/text.h>
#include <kq_desktop_client/app.h>
#include <kq_desktop_client/files.h>
#include <kq_desktop_client/logging.h>
#include <kq_desktop_client/paths.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <system_error>

namespace kq_desktop_client::logging {

namespace fs = std::filesystem;
using kq_log::Level;
using std::chrono::system_clock;

namespace {

constexpr std::string_view kPrefix = "menubar";
constexpr std::string_view kSuffix = "log";

// ANSI sequences of the coloured standard-error lines.
constexpr std::string_view kReset = "\x1b[0m";
constexpr std::string_view kDim = "\x1b[2m";
constexpr std::string_view kItalic = "\x1b[3m";

std::string_view level_colour(Level level) {
  switch (level) {
    case Level::Trace:
      return "\x1b[35m";
    case Level::Debug:
      return "\x1b[34m";
    case Level::Info:
      return "\x1b[32m";
    case Level::Warn:
      return "\x1b[33m";
    case Level::Error:
      return "\x1b[31m";
  }
  return "";
}

// An empty result has two meanings that the flag separates: "off" sets it to true, while an
// unknown word leaves it false. Case does not matter.
std::optional<Level> parse_level(std::string_view text, bool& off) {
  const std::string lower = kq_core::text::ascii_lower(text);
  off = false;
  if (lower == "trace") return Level::Trace;
  if (lower == "debug") return Level::Debug;
  if (lower == "info") return Level::Info;
  if (lower == "warn") return Level::Warn;
  if (lower == "error") return Level::Error;
  if (lower == "off") off = true;
  return std::nullopt;
}

bool is_target_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
         c == ':' || c == '-';
}

std::string_view trim_blanks(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

using files::errno_text;

// Log output has nowhere to report its own failure: a write that fails is dropped.
void write_all(int fd, std::string_view data) {
  static_cast<void>(files::write_all(fd, data));
}

void append_time(std::string& out, system_clock::time_point time) {
  using namespace std::chrono;
  // floor rounds towards the past, so for times before 1970 too the time of day comes out as zero
  // or more.
  auto us = floor<microseconds>(time);
  auto day = floor<days>(us);
  year_month_day ymd{day};
  hh_mm_ss hms{us - day};
  char buffer[48];
  std::snprintf(buffer, sizeof buffer, "%04d-%02u-%02uT%02d:%02d:%02d.%06lldZ",
                static_cast<int>(ymd.year()), static_cast<unsigned>(ymd.month()),
                static_cast<unsigned>(ymd.day()), static_cast<int>(hms.hours().count()),
                static_cast<int>(hms.minutes().count()), static_cast<int>(hms.seconds().count()),
                static_cast<long long>(hms.subseconds().count()));
  out += buffer;
}

// Gives "menubar.", the date as YYYY-MM-DD and ".log". The zero padding makes names sort by date,
// and prune relies on that for files with equal stamps.
std::string name_of_day(std::chrono::sys_days day) {
  std::chrono::year_month_day ymd{day};
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "%04d-%02u-%02u", static_cast<int>(ymd.year()),
                static_cast<unsigned>(ymd.month()), static_cast<unsigned>(ymd.day()));
  return std::string(kPrefix) + "." + buffer + "." + std::string(kSuffix);
}

// Opens `path` for appending, creating the folder when the first attempt fails.
kq_core::Result<int, std::string> open_log(const fs::path& dir, const fs::path& path) {
  // O_APPEND puts each write at the end of the file, so a restart on the same day adds to what is
  // there.
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0666);
  if (fd >= 0) return fd;
  std::error_code ec;
  fs::create_directories(dir, ec);
  if (ec) return kq_core::Err("failed to create log directory: " + ec.message());
  fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0666);
  if (fd < 0) return kq_core::Err("failed to create log file: " + errno_text(errno));
  return fd;
}

// Creation time where the file system records it, else the modification time.
std::optional<std::pair<int64_t, int64_t>> created_at(const fs::path& path) {
  struct statx info {};
  if (::statx(AT_FDCWD, path.c_str(), AT_SYMLINK_NOFOLLOW, STATX_BTIME | STATX_MTIME, &info) != 0) {
    return std::nullopt;
  }
  // The kernel sets a mask bit for each field it filled in, so the creation time is used only when
  // its bit is present.
  const struct statx_timestamp& t = (info.stx_mask & STATX_BTIME) ? info.stx_btime : info.stx_mtime;
  return std::pair<int64_t, int64_t>{t.tv_sec, t.tv_nsec};
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Filter

Filter::Filter() : directives_{{std::string(), Level::Info}} {}

// Reads one piece of the filter: "debug" sets a level for every target, "net=warn" sets it for
// targets starting with "net", and "net" alone admits all of that target's levels. An empty result
// means the piece is malformed, while a directive without a level means off.
std::optional<Filter::Directive> Filter::parse_directive(std::string_view text) {
  bool off = false;
  size_t eq = text.find('=');
  std::string_view target = text.substr(0, eq);
  if (eq == std::string_view::npos) {
    // Levels are tried before targets, so a target spelled like a level, such as "info", needs the
    // form with "=".
    if (auto level = parse_level(text, off); level || off) return Directive{{}, level};
    // A bare target admits every level.
    if (target.empty() || !std::all_of(target.begin(), target.end(), is_target_char)) {
      return std::nullopt;
    }
    return Directive{std::string(target), Level::Trace};
  }
  if (target.empty() || !std::all_of(target.begin(), target.end(), is_target_char)) {
    return std::nullopt;
  }
  auto level = parse_level(text.substr(eq + 1), off);
  if (!level && !off) return std::nullopt;
  return Directive{std::string(target), level};
}

// One malformed piece discards the whole value in favour of the default, so a typing error never
// leaves a half-applied filter.
Filter Filter::parse(std::optional<std::string_view> value) {
  if (!value || !kq_core::text::is_valid_utf8(*value)) return Filter();
  Filter filter;
  // Drops the default directive. With "net=debug" alone, targets that do not start with "net" then
  // match nothing and are disabled.
  filter.directives_.clear();
  std::string_view rest = *value;
  while (true) {
    size_t comma = rest.find(',');
    std::string_view piece = trim_blanks(rest.substr(0, comma));
    // Empty pieces are skipped, so a trailing or doubled comma does no harm.
    if (!piece.empty()) {
      auto directive = parse_directive(piece);
      if (!directive) return Filter();
      filter.directives_.push_back(std::move(*directive));
    }
    if (comma == std::string_view::npos) break;
    rest.remove_prefix(comma + 1);
  }
  if (filter.directives_.empty()) return Filter();
  return filter;
}

// The longest matching target decides, not the most generous one. With "warn,net=debug", the
// target "net::http" matches both, and "net" with 3 characters beats the empty target, so Debug
// passes. Matching is by plain prefix, so "network" would match as well.
bool Filter::enabled(Level level, std::string_view target) const {
  const Directive* best = nullptr;
  for (const Directive& d : directives_) {
    if (!target.starts_with(d.target)) continue;
    // Using >= lets the later of two equally long matches win: "net=info,net=warn" acts as
    // "net=warn".
    if (best == nullptr || d.target.size() >= best->target.size()) best = &d;
  }
  return best != nullptr && best->most_verbose && level >= *best->most_verbose;
}

// The most verbose level that some directive admits, as an upper bound for all targets. If every
// directive is off it still gives Error, and enabled then turns the event away.
Level Filter::max_level() const {
  Level most = Level::Error;
  for (const Directive& d : directives_) {
    if (d.most_verbose && *d.most_verbose < most) most = *d.most_verbose;
  }
  return most;
}

// ---------------------------------------------------------------------------------------------
// Lines

std::string format_line(const kq_log::Event& event, system_clock::time_point time, Colour colour) {
  const bool ansi = colour == Colour::Ansi;
  std::string out;
  out.reserve(96 + event.message.size());
  if (ansi) out += kDim;
  append_time(out, time);
  if (ansi) out += kReset;
  out += ' ';
  if (ansi) out += level_colour(event.level);
  std::string_view level = kq_log::level_name(event.level);
  // Pads the level on the left to five characters, so that the targets line up. A level name
  // longer than five would make the unsigned subtraction wrap.
  out.append(5 - level.size(), ' ');
  out += level;
  if (ansi) out += kReset;
  out += ' ';
  if (ansi) out += kDim;
  kq_log::append_display(out, event.target);
  if (ansi) {
    out += kReset;
    out += kDim;
  }
  out += ':';
  if (ansi) out += kReset;
  out += ' ';
  kq_log::append_display(out, event.message);
  for (const kq_log::Field& field : event.fields) {
    out += ' ';
    if (ansi) out += kItalic;
    out += field.name;
    if (ansi) {
      out += kReset;
      out += kDim;
    }
    out += '=';
    if (ansi) out += kReset;
    kq_log::append_value(out, field);
  }
  out += '\n';
  return out;
}

std::string file_name(system_clock::time_point time) {
  return name_of_day(std::chrono::floor<std::chrono::days>(time));
}

// ---------------------------------------------------------------------------------------------
// Daily file

void prune(const fs::path& dir, const fs::path& keep, int diag_fd) {
  struct Old {
    std::pair<int64_t, int64_t> created;
    fs::path path;
  };
  std::vector<Old> files;
  std::error_code ec;
  fs::directory_iterator it(dir, ec);
  for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
    const fs::path& path = it->path();
    std::string name = path.filename().string();
    if (!kq_core::text::is_valid_utf8(name) || !name.starts_with(kPrefix) ||
        !name.ends_with(kSuffix) || path.filename() == keep.filename()) {
      continue;
    }
    std::error_code type_ec;
    // Looks at the entry itself without following links, so a symbolic link is never removed, even
    // with a matching name.
    if (!fs::is_regular_file(it->symlink_status(type_ec)) || type_ec) continue;
    auto created = created_at(path);
    if (!created) continue;
    files.push_back({*created, path});
  }
  if (ec) {
    // After a listing error the set of files may be incomplete, so nothing is deleted.
    write_all(diag_fd, "Error reading the log directory/files: " + ec.message() + "\n");
    return;
  }
  if (files.size() < kMaxFiles) return;
  // Oldest first; equal stamps fall back to the name, which carries the date.
  std::sort(files.begin(), files.end(), [](const Old& a, const Old& b) {
    return a.created != b.created ? a.created < b.created : a.path < b.path;
  });
  // Leaves kMaxFiles - 1 old files beside keep. Were the limit 3 with five old files, indexes 0 to
  // 2 would go, since 2 + 2 < 5 but 3 + 2 is not, leaving two and keep.
  for (size_t i = 0; i + (kMaxFiles - 1) < files.size(); ++i) {
    if (::unlink(files[i].path.c_str()) != 0) {
      write_all(diag_fd, "Failed to remove old log file " + files[i].path.string() + ": " +
                             errno_text(errno) + "\n");
    }
  }
}

kq_core::Result<std::unique_ptr<DailyFile>, std::string> DailyFile::open(
    const fs::path& dir, system_clock::time_point now, int diag_fd) {
  auto day = std::chrono::floor<std::chrono::days>(now);
  fs::path path = dir / name_of_day(day);
  // Opened before pruning, so no old file is deleted when the new one cannot be created.
  KQ_TRY(int fd, open_log(dir, path));
  prune(dir, path, diag_fd);
  return std::unique_ptr<DailyFile>(new DailyFile(dir, fd, day, diag_fd));
}

// Takes over fd, which the destructor closes; diag_fd stays the caller's.
DailyFile::DailyFile(fs::path dir, int fd, std::chrono::sys_days day, int diag_fd)
    : dir_(std::move(dir)), diag_fd_(diag_fd), fd_(fd), day_(day) {}

DailyFile::~DailyFile() {
  ::close(fd_);
}

void DailyFile::write(std::string_view line, system_clock::time_point when) {
  // Held through the change of day and the write, so no other thread can write to a descriptor
  // that is being replaced.
  std::lock_guard lock(mutex_);
  auto day = std::chrono::floor<std::chrono::days>(when);
  // Only a later day changes the file. If the clock steps back over midnight, lines keep going to
  // the current one.
  if (day > day_) {
    // One attempt per new day: on failure the previous file stays in use until the next one.
    day_ = day;
    fs::path path = dir_ / name_of_day(day);
    auto opened = open_log(dir_, path);
    if (opened) {
      ::close(fd_);
      // The old descriptor is given up only once the new one is open, so there is a file to write
      // to at all times.
      fd_ = *opened;
      prune(dir_, path, diag_fd_);
    } else {
      write_all(diag_fd_, "Couldn't create writer for logs: " + opened.error() + "\n");
    }
  }
  write_all(fd_, line);
}

fs::path DailyFile::current_path() const {
  // day_ changes inside write, so reading it needs the same lock.
  std::lock_guard lock(mutex_);
  return dir_ / name_of_day(day_);
}

// ---------------------------------------------------------------------------------------------
// Pipeline

Pipeline::Pipeline(Filter filter, int stderr_fd, Colour colour, std::unique_ptr<DailyFile> file,
                   Clock clock)
    : filter_(std::move(filter)),
      stderr_fd_(stderr_fd),
      colour_(colour),
      file_(std::move(file)),
      clock_(std::move(clock)) {}

Level Pipeline::max_level() const {
  return filter_.max_level();
}

bool Pipeline::enabled(Level level, std::string_view target) const {
  return filter_.enabled(level, target);
}

void Pipeline::on_event(const kq_log::Event& event) {
  // Read once, so that both outputs carry the same time and the file's day agrees with the stamp
  // in the line.
  auto now = clock_();
  std::string plain = format_line(event, now, Colour::Plain);
  // file_ is null when build could not open a log file. The file gets the plain form whatever the
  // colour setting.
  if (file_) file_->write(plain, now);
  if (colour_ == Colour::Ansi) {
    write_all(stderr_fd_, format_line(event, now, Colour::Ansi));
  } else {
    write_all(stderr_fd_, plain);
  }
}

// ---------------------------------------------------------------------------------------------
// Set-up

Config Config::from_process() {
  Config config;
  // An unset variable leaves the filter empty, which Filter::parse turns into the default.
  if (const char* value = std::getenv(std::string(app::kLogFilterVar).c_str())) {
    config.filter = std::string(value);
  }
  const char* no_colour = std::getenv("NO_COLOR");
  // NO_COLOR counts only when it is not empty; its value is otherwise ignored.
  config.colour = (no_colour && no_colour[0] != '\0') ? Colour::Plain : Colour::Ansi;
  config.dir = paths::log_dir(paths::kPlatform, paths::Environment::current());
  config.clock = [] { return system_clock::now(); };
  config.stderr_fd = STDERR_FILENO;
  return config;
}

// Returns a pipeline in every case. setup.dir is filled in only once the file is open, and
// otherwise setup.error holds the reason; report tells the two apart by dir.
Setup build(const Config& config) {
  Setup setup;
  // A Config may come without a clock, and calling an empty function object would throw.
  Clock clock = config.clock ? config.clock : Clock([] { return system_clock::now(); });
  std::unique_ptr<DailyFile> file;
  if (!config.dir) {
    setup.error = "no home directory";
  } else if (auto opened = DailyFile::open(*config.dir, clock(), config.stderr_fd); opened) {
    file = std::move(*opened);
    setup.dir = config.dir;
  } else {
    setup.error = opened.error();
  }
  setup.pipeline = std::make_unique<Pipeline>(Filter::parse(config.filter), config.stderr_fd,
                                              config.colour, std::move(file), std::move(clock));
  return setup;
}

// Logs through the installed pipeline, so it has to run after install.
void report(const Setup& setup) {
  if (setup.dir) {
    KQ_LOG_INFO(kTarget, "logging to a file as well", kq_log::text("dir", setup.dir->string()));
  } else {
    KQ_LOG_WARN(kTarget, "logging to stderr only", kq_log::display("error", setup.error));
  }
}

bool init(const Config& config) {
  // Checked first so that a second set-up neither opens nor prunes files.
  if (kq_log::installed()) return false;
  Setup setup = build(config);
  // install can still refuse after the check above, and then the new pipeline is dropped. Once it
  // is moved from, report reads only dir and error.
  if (!kq_log::install(std::move(setup.pipeline))) return false;
  report(setup);
  return true;
}

void init() {
  // Repeats the check of the other init so that a second call does not read the environment for
  // nothing.
  if (kq_log::installed()) return;
  init(Config::from_process());
}

}  // namespace kq_desktop_client::logging

// The desktop libraries' log messages in our own log.
//
// GTK, WebKit, GDBus, libsecret and libdbusmenu log through GLib: a level, a log domain and a
// formatted message, nothing structured. `forward()` hands GLib a writer that turns each message
// into an event of our pipeline with the matching level, the domain as target ("glib" when there
// is none) and the message, admitted as far as the installed filter admits that level and target.
// While nothing listens on our side, GLib's default writer keeps printing as before.
#pragma once

#include <kq_log/log.h>

#include <optional>
#include <string_view>

namespace kq_platform::glib_log {

// GLib's level bit to ours: error and critical are errors, warning is a warning, message and info
// are info, debug is debug. None for a value without a level bit.
std::optional<kq_log::Level> level_of(unsigned glib_level);

// Installs the writer. GLib takes one writer per process, set before anything logs; later calls
// do nothing.
void forward();

}  // namespace kq_platform::glib_log

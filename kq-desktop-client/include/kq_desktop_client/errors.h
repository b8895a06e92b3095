// Service-client errors as sentences a user reads.
#pragma once

#include <kq_i18n/lang.h>
#include <kq_service_client/error.h>

#include <string>
#include <string_view>

namespace kq_desktop_client::errors {

// The localised sentence for an error; a service error's own message is shown unchanged.
std::string user_message(const kq_service_client::error::ClientError& error, kq_i18n::Lang lang);

// Logs WARN "write failed" (the error's English text and the operation) and returns the notice
// text "client-op-failed" for the operation's (already localised) name.
std::string op_failed(kq_i18n::Lang lang, std::string_view operation,
                      const kq_service_client::error::ClientError& error);

}  // namespace kq_desktop_client::errors

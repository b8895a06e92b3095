// Ticket pages that the user's browsers report open.
#pragma once

#include <kq_core/ticket.h>
#include <kq_core/wire.h>

#include <optional>
#include <string>

namespace kq_core::proto::open_pages {

// Equality covers every member, so the same page reported from two devices compares unequal.
struct OpenPageView {
  std::string key;  // the ticket key text, not validated here
  std::string short_ref;
  std::optional<std::string> title;
  std::string web_url;
  // An empty optional and TicketState::Unknown are different values: Unknown is what an
  // unrecognised state text reads as.
  std::optional<ticket::TicketState> state;
  bool tracked = false;
  bool active = false;
  std::string device;

  friend bool operator==(const OpenPageView&, const OpenPageView&) = default;
};

}  // namespace kq_core::proto::open_pages

namespace kq_core::wire {

template <>
struct Wire<proto::open_pages::OpenPageView> {
  using T = proto::open_pages::OpenPageView;
  static constexpr std::string_view expected = "struct OpenPageView";
  // Each key is tied to a member pointer, so renaming a member leaves the key alone: short_ref
  // stays "shortRef". The flags are required here despite their false initialisers.
  static constexpr auto fields =
      std::tuple{required("key", &T::key),       required("shortRef", &T::short_ref),
                 optional("title", &T::title),   required("webUrl", &T::web_url),
                 optional("state", &T::state),   required("tracked", &T::tracked),
                 required("active", &T::active), required("device", &T::device)};
};

}  // namespace kq_core::wire

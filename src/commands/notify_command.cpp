#include "commands/notify_command.h"

#include "core/config.h"
#include "platform/platform.h"
#include "window/url_rules.h"

namespace qv {
namespace {

constexpr std::string_view replacement_character = "\xEF\xBF\xBD";

// Length of the well-formed UTF-8 sequence that `text` starts with, or 0 when it starts with
// anything else (stray continuation bytes, overlong forms, surrogates, values past U+10FFFF).
std::size_t sequence_length(std::string_view text) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char lead = byte(0);
  if (lead < 0x80) return 1;
  std::size_t length = 0;
  unsigned char second_low = 0x80, second_high = 0xBF;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    if (lead == 0xE0) second_low = 0xA0;
    if (lead == 0xED) second_high = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    if (lead == 0xF0) second_low = 0x90;
    if (lead == 0xF4) second_high = 0x8F;
  } else {
    return 0;
  }
  if (text.size() < length || byte(1) < second_low || byte(1) > second_high) return 0;
  for (std::size_t i = 2; i < length; ++i)
    if (byte(i) < 0x80 || byte(i) > 0xBF) return 0;
  return length;
}

// Asked in this order, and the visibility only when the window has the focus.
bool main_window_in_front() {
  const std::string label(main_window_label);
  return platform::is_window_focused(label).value_or(false) &&
         platform::is_window_visible(label).value_or(false);
}

}  // namespace

std::string first_code_points(std::string_view text, std::size_t limit) {
  std::string out;
  for (std::size_t taken = 0; taken < limit && !text.empty(); ++taken) {
    const std::size_t length = sequence_length(text);
    out += length == 0 ? replacement_character : text.substr(0, length);
    text.remove_prefix(length == 0 ? 1 : length);
  }
  return out;
}

void remember_notification_target(Shell& shell, std::string_view url, bool main_in_front,
                                  MonotonicClock::time_point now) {
  const auto target = resolve_cabinet_url(url, service_base_url());
  if (!target || main_in_front) return;
  shell.pending_target.set(PendingTarget{target->href(), now});
}

std::optional<std::string> desktop_notify(Shell& shell, std::string_view title,
                                          std::string_view body,
                                          const std::optional<std::string>& url) {
  const std::string shown_title = first_code_points(title, notification_title_limit);
  const std::string shown_body = first_code_points(body, notification_body_limit);
  const bool in_front = main_window_in_front();
  if (url) remember_notification_target(shell, *url, in_front, MonotonicClock::now());
  return platform::show_notification(shown_title, shown_body);
}

}  // namespace qv

// What the main window loads when it loses its page: a load of a cabinet page that failed for
// a network reason, or the engine's web process ending under the page. Either way the window
// goes back through the start page, whose offline view retries until the service answers, so
// the cabinet and its notification feed come back by themselves.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "core/shell.h"
#include "platform/platform.h"
#include "url/url.h"

namespace qv {

// The page's server could not be reached: no connection, no name, no answer in time, a lost
// connection, or a secure connection that could not be trusted.
bool is_network_failure(platform::LoadFailure failure);

// A page of the cabinet: an http(s) page of the service host that the window shows itself.
bool is_cabinet_page(const url::Url& url, const url::Url& base);

// Three events (the latest last) within a minute: reloading at once would only repeat them.
bool is_crash_loop(std::span<const MonotonicClock::time_point> times);

// The full address of the start page leading to `target`. With `wait_first` it starts on its
// offline view and probes only when its countdown ends, instead of at once.
std::string start_page_address(const url::Url& target, bool wait_first);

// What to load after a failed load of the window's document; nullopt leaves the failure to
// the engine (cancelled or refused loads, failures that are not the service's).
std::optional<std::string> address_after_failed_load(std::string_view failed_url,
                                                     platform::LoadFailure failure,
                                                     const url::Url& base, bool wait_first);

// What to load after the web process ended while the window showed `shown_url`: the cabinet
// page it showed, the start page's own target, or the cabinet after a payment page.
std::optional<std::string> address_after_web_process_end(std::string_view shown_url,
                                                         platform::WebProcessEnd reason,
                                                         const url::Url& base, bool wait_first);

std::string_view web_process_end_text(platform::WebProcessEnd reason);

// The platform's hooks, on the event-loop thread: they remember recent events for the loop guard
// and log each end of the web process.
std::optional<std::string> recover_from_failed_load(const std::string& url,
                                                    platform::LoadFailure failure);
std::optional<std::string> recover_from_web_process_end(const std::string& shown_url,
                                                        platform::WebProcessEnd reason);

}  // namespace qv

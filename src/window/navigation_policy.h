// Where a top-level navigation of the main window goes: the cabinet, our local pages and the
// payment providers' pages stay in the window; everything else belongs to the desktop's own
// handlers. Pure decisions; the caller keeps the payment flag and talks to the shell.
#pragma once

#include <optional>
#include <span>
#include <string>

#include "url/url.h"

namespace qv {

struct NavigationContext {
  const url::Url& base;  // the service base URL
  std::span<const std::string> payment_hosts;
  bool in_payment = false;  // the window is inside a payment flow
};

struct NavigationDecision {
  bool load_in_window = false;
  // The full address to hand to the desktop's default handler, when it has one.
  std::optional<std::string> open_outside;
  bool in_payment = false;  // the flag after this navigation
};

NavigationDecision navigation_policy(const url::Url& url, const NavigationContext& context);

// Whether a page that finished loading in the main window is a payment provider's page, which
// gets the bar that leads back to the cabinet.
bool wants_payment_script(const url::Url& url, const url::Url& base, bool in_payment);

// The payment page script with the address of the cabinet's billing page before it.
std::string payment_script(const url::Url& base);

}  // namespace qv

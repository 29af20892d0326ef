// Where a top-level navigation of the main window goes: the cabinet, our local pages and the
// payment providers' pages stay in the window; everything else belongs to the desktop's own
// handlers. Pure decisions; the caller keeps the payment flag and talks to the platform.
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

// The payment flag of the page the window shows, and of the load under way while its steps are
// decided: a provider's address that redirects to the bank's page starts the flow before
// anything is shown, and a page that comes back from history sets the flag from its own address.
struct PaymentFlow {
  bool shown = false;
  bool load = false;
};

// One step of a navigation of the window's document: the first from the page shown, or a server
// redirect of the load under way. A refused step leaves the load under way as it was.
NavigationDecision decide_navigation_step(const url::Url& url, const url::Url& base,
                                          std::span<const std::string> payment_hosts,
                                          PaymentFlow& flow, bool continues_load);
// The window now shows the address (its load committed).
void show_page(const url::Url& url, const url::Url& base,
               std::span<const std::string> payment_hosts, PaymentFlow& flow);

// A load of the main window's document that failed or was held back before it was shown.
// The cabinet's and our own pages' failures are not decided here (`handled` false): they have
// their own offline view. An outside address that failed (a bad certificate, an unknown name)
// goes to the desktop's browser instead of an error page, and the window stays on the page it
// shows, a payment page with its bar included; one the window held back goes nowhere.
struct FailedLoadDecision {
  bool handled = false;
  std::optional<std::string> open_outside;
};
FailedLoadDecision failed_load_decision(const url::Url& url, const url::Url& base, bool cancelled);

// Whether a page that finished loading in the main window is a payment provider's page, which
// gets the bar that leads back to the cabinet.
bool wants_payment_script(const url::Url& url, const url::Url& base, bool in_payment);

// The payment page script with the address of the cabinet's billing page before it.
std::string payment_script(const url::Url& base);

}  // namespace qv

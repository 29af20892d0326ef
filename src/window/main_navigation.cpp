#include "window/main_navigation.h"

#include "core/config.h"
#include "platform/platform.h"
#include "window/main_window.h"
#include "window/navigation_policy.h"

namespace qv {
namespace {

// Only the event-loop thread touches it.
PaymentFlow payment_flow;

}  // namespace

bool decide_main_navigation(std::string_view address, bool continues_load) {
  const auto url = url::parse(address);
  if (!url) return false;
  const NavigationDecision decision = decide_navigation_step(
      *url, service_base_url(), config().payment_hosts, payment_flow, continues_load);
  // The window stays where it is whether or not the handler starts.
  if (decision.open_outside) platform::open_with_system(*decision.open_outside);
  return decision.load_in_window;
}

bool main_navigation_allowed(std::string_view address) {
  const auto url = url::parse(address);
  if (!url) return false;
  return navigation_policy(*url, {.base = service_base_url(),
                                  .payment_hosts = config().payment_hosts,
                                  .in_payment = payment_flow.shown})
      .load_in_window;
}

void main_page_shown(std::string_view address) {
  if (const auto url = url::parse(address))
    show_page(*url, service_base_url(), config().payment_hosts, payment_flow);
}

void payment_page_hook(std::string_view address) {
  const auto url = url::parse(address);
  if (url && wants_payment_script(*url, service_base_url(), payment_flow.shown))
    run_in_main(payment_script(service_base_url()));
}

bool outside_load_failed(std::string_view address, bool cancelled) {
  const auto url = url::parse(address);
  if (!url) return false;
  const FailedLoadDecision decision = failed_load_decision(*url, service_base_url(), cancelled);
  if (decision.open_outside) platform::open_with_system(*decision.open_outside);
  return decision.handled;
}

}  // namespace qv

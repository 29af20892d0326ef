#include "window/main_navigation.h"

#include <atomic>

#include "core/config.h"
#include "platform/platform.h"
#include "window/main_window.h"
#include "window/navigation_policy.h"

namespace qv {
namespace {

// Only the event-loop thread touches it, so relaxed access is enough.
std::atomic<bool> in_payment{false};

}  // namespace

bool decide_main_navigation(std::string_view address) {
  const auto url = url::parse(address);
  if (!url) return false;
  const NavigationDecision decision =
      navigation_policy(*url, {.base = service_base_url(),
                               .payment_hosts = config().payment_hosts,
                               .in_payment = in_payment.load(std::memory_order_relaxed)});
  in_payment.store(decision.in_payment, std::memory_order_relaxed);
  // The window stays where it is whether or not the handler starts.
  if (decision.open_outside) platform::open_with_system(*decision.open_outside);
  return decision.load_in_window;
}

void payment_page_hook(std::string_view address) {
  const auto url = url::parse(address);
  if (url &&
      wants_payment_script(*url, service_base_url(), in_payment.load(std::memory_order_relaxed)))
    run_in_main(payment_script(service_base_url()));
}

}  // namespace qv

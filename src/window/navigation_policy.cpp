#include "window/navigation_policy.h"

#include <algorithm>

#include "core/config.h"
#include "core/embedded.h"
#include "core/json_literal.h"
#include "window/url_rules.h"

namespace qv {

std::span<const EmbeddedFile> page_scripts();

namespace {

bool is_web_scheme(std::string_view scheme) { return scheme == "http" || scheme == "https"; }

bool has_system_handler(std::string_view scheme) {
  return is_web_scheme(scheme) || scheme == "mailto" || scheme == "tel";
}

NavigationDecision load_in_window(bool in_payment) { return {true, std::nullopt, in_payment}; }

NavigationDecision stay_where_it_is(bool in_payment, std::optional<std::string> open_outside) {
  return {false, std::move(open_outside), in_payment};
}

bool is_payment_host(const url::Url& url, std::span<const std::string> hosts) {
  return url.scheme == "https" && std::ranges::find(hosts, url.hostname()) != hosts.end();
}

// The cabinet or our own content: loads in the window and ends a payment flow, unless it is
// an embedded kind of address (data, blob, about) that says nothing about where the user is.
std::optional<NavigationDecision> inside_decision(const url::Url& url,
                                                  const NavigationContext& context) {
  if (!is_internal_url(url, context.base)) return std::nullopt;
  if (is_web_scheme(url.scheme) && is_web_only_path(url.pathname())) return std::nullopt;
  const bool leaves_payment = is_web_scheme(url.scheme) || url.scheme == local_scheme;
  return load_in_window(leaves_payment ? false : context.in_payment);
}

}  // namespace

NavigationDecision navigation_policy(const url::Url& url, const NavigationContext& context) {
  if (auto inside = inside_decision(url, context)) return *inside;
  if (is_payment_host(url, context.payment_hosts)) return load_in_window(true);
  // Within a payment flow every https page (a bank's verification, the provider's result)
  // stays in the window.
  if (context.in_payment && url.scheme == "https") return load_in_window(true);
  if (!has_system_handler(url.scheme)) return stay_where_it_is(context.in_payment, std::nullopt);
  return stay_where_it_is(context.in_payment, url.href());
}

NavigationDecision decide_navigation_step(const url::Url& url, const url::Url& base,
                                          std::span<const std::string> payment_hosts,
                                          PaymentFlow& flow, bool continues_load) {
  const NavigationDecision decision =
      navigation_policy(url, {.base = base,
                              .payment_hosts = payment_hosts,
                              .in_payment = continues_load ? flow.load : flow.shown});
  if (decision.load_in_window) flow.load = decision.in_payment;
  return decision;
}

void show_page(const url::Url& url, const url::Url& base,
               std::span<const std::string> payment_hosts, PaymentFlow& flow) {
  flow.shown = navigation_policy(
                   url, {.base = base, .payment_hosts = payment_hosts, .in_payment = flow.load})
                   .in_payment;
  flow.load = flow.shown;
}

FailedLoadDecision failed_load_decision(const url::Url& url, const url::Url& base, bool cancelled) {
  if (is_internal_url(url, base)) return {};
  if (cancelled || !is_web_scheme(url.scheme)) return {true, std::nullopt};
  return {true, url.href()};
}

bool wants_payment_script(const url::Url& url, const url::Url& base, bool in_payment) {
  return in_payment && url.scheme == "https" && !is_internal_url(url, base);
}

std::string payment_script(const url::Url& base) {
  // The base is a valid http(s) origin, so joining an absolute path cannot fail.
  const std::string home = url::parse("/billing", &base)->href();
  std::string script = "window.__QV_PAY_HOME__=" + json_string_literal(home) + ";\n";
  // Embedded uncompressed, so the stored bytes are the script text.
  script += find_embedded(page_scripts(), "/payment.js")->data;
  return script;
}

}  // namespace qv

// The main window's answers to the platform about its own document: each step of a navigation,
// decided before its request is sent, what it shows and what failed; around the payment-flow
// flag of the process. Event-loop thread only.
#pragma once

#include <string_view>

namespace qv {

// One step of a navigation: the first from the page shown, or a server redirect of the load
// under way (`continues_load`). True loads it; an address for the desktop's handlers goes there,
// at most one a second unless the user's gesture started the navigation.
bool decide_main_navigation(std::string_view address, bool continues_load, bool user_gesture);
// Whether the address would load in the window as a first step; changes nothing. Unguarded (no
// guard in the web process holds back what the window refuses), only the cabinet and our own
// pages would: payment providers' pages are outside pages like any other.
bool main_navigation_allowed(std::string_view address, bool guarded);
// The window now shows the address: the payment flag follows what is shown, also when the page
// came back from history without asking the service.
void main_page_shown(std::string_view address);
// A page finished loading: a payment provider's page gets the bar back to the cabinet.
void payment_page_hook(std::string_view address);
// A load of an outside address failed or was held back: true when it was ours to deal with.
// The address may go to the desktop, as the navigation's own step would.
bool outside_load_failed(std::string_view address, bool cancelled, bool user_gesture);

}  // namespace qv

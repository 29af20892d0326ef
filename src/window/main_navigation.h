// The main window's answers to the shell about its top-level navigations and loaded pages,
// around the one payment-flow flag of the process. Event-loop thread only.
#pragma once

#include <string_view>

namespace qv {

// True loads the address in the window; an address for the desktop's handlers goes there.
bool decide_main_navigation(std::string_view address);
// A page finished loading: a payment provider's page gets the bar back to the cabinet.
void payment_page_hook(std::string_view address);

}  // namespace qv

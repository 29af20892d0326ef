// The three ways a link of our scheme reaches the program: the first start's argument,
// a second launch's arguments, and the new-link event of the deep-link service.
#pragma once

#include <string>
#include <vector>

namespace qv {

// Opens the first text that maps to a cabinet page; true when one was opened.
bool open_deep_links(const std::vector<std::string>& texts);
void on_new_link_event(const std::vector<std::string>& urls);
void init_deep_links();

}  // namespace qv

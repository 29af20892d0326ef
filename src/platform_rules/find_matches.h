// What the window's find bar says about the matches of the text looked for.
#pragma once

#include <string>

namespace qv {

// "Не знайдено" for none, else the number with the noun in its Ukrainian form ("1 збіг",
// "3 збіги", "5 збігів"); more than `most_counted` matches are "понад" that many.
std::string match_count_text(unsigned count, unsigned most_counted);

}  // namespace qv

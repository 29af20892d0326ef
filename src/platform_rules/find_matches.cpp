/*
 * Words a match count for display, choosing the Ukrainian noun by the number's last digits.
 */
#include "platform_rules/find_matches.h"

namespace qv {
namespace {

const char* matches_noun(unsigned n) {
  // 11 to 14 break the last-digit rule: 21 gives "збіг" and 22 "збіги", but 11 and 12 give
  // "збігів".
  const unsigned last = n % 10, last_two = n % 100;
  if (last == 1 && last_two != 11) return "збіг";
  if (last >= 2 && last <= 4 && (last_two < 12 || last_two > 14)) return "збіги";
  return "збігів";
}

}  // namespace

std::string match_count_text(unsigned count, unsigned most_counted) {
  if (count == 0) return "Не знайдено";
  if (count > most_counted)
    return "понад " + std::to_string(most_counted) + " " + matches_noun(most_counted);
  return std::to_string(count) + " " + matches_noun(count);
}

}  // namespace qv

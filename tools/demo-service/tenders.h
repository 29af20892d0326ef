// Made-up tenders shown by the fake cabinet.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace qv::demo {

enum class Stage { kNew, kInProgress, kSubmitted };

struct Tender {
  std::uint32_t id;
  std::string title;
  std::string buyer;
  std::uint64_t amount_uah;
  std::string deadline;  // already in the Ukrainian date form shown on pages
  Stage stage;
};

std::span<const Tender> listed_tenders();

// The listed tender with this id, or a made-up one for any other id: links from
// notifications and tests may point at tenders that are not in the list.
Tender tender_by_id(std::uint32_t id);

// "1 250 000 грн" with no-break spaces, as the cabinet writes sums.
std::string format_uah(std::uint64_t amount);

std::string_view stage_name(Stage stage);

}  // namespace qv::demo

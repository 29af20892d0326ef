/*
 * Supplies the tender data and the Ukrainian wording for amounts and stages. Lookups by id go to a
 * fixed table first and fall back to a tender computed from the id, so a lookup has no "not found"
 * result to handle.
 */
#include "demo-service/tenders.h"

#include <algorithm>
#include <array>

namespace qv::demo {

namespace {

const std::array<Tender, 8> kTenders{{
    {517, "Постачання офісного паперу А4", "КНП «Міська лікарня № 4» м. Зеленодар", 184'500,
     "12.03.2026", Stage::kNew},
    {518, "Поточний ремонт покрівлі навчального корпусу", "Зеленодарський фаховий коледж",
     2'350'000, "18.03.2026", Stage::kNew},
    {519, "Закупівля ноутбуків для центру надання адмінпослуг",
     "Виконавчий комітет Зеленодарської міської ради", 1'120'000, "20.03.2026", Stage::kNew},
    {520, "Послуги з прибирання приміщень", "Управління соціального захисту м. Білокам'янка",
     486'000, "24.03.2026", Stage::kInProgress},
    {521, "Постачання продуктів харчування для шкільних їдалень",
     "Відділ освіти Білокам'янської громади", 3'760'250, "27.03.2026", Stage::kInProgress},
    {522, "Технічне обслуговування ліфтів", "КП «Житлосервіс Подільський»", 612'000, "31.03.2026",
     Stage::kInProgress},
    {523, "Придбання медичних рукавичок", "КНП «Обласний перинатальний центр»", 97'800,
     "03.04.2026", Stage::kSubmitted},
    {524, "Реконструкція вуличного освітлення", "Лісогірська селищна рада", 5'400'000, "10.04.2026",
     Stage::kSubmitted},
}};

// Depends on the id alone, so repeated requests show the same tender. Id 1000 takes the buyer at
// index 1000 % 8 = 0 and the amount 50 000 + 30 * 1 500 = 95 000; amounts stay between 50 000 and
// 194 000.
Tender made_up_tender(std::uint32_t id) {
  return {id,
          "Закупівля за оголошенням № " + std::to_string(id),
          kTenders[id % kTenders.size()].buyer,
          50'000 + static_cast<std::uint64_t>(id % 97) * 1'500,
          "30.04.2026",
          Stage::kNew};
}

}  // namespace

// The span views the static table, so callers may keep it while the program runs.
std::span<const Tender> listed_tenders() { return kTenders; }

Tender tender_by_id(std::uint32_t id) {
  const auto found =
      std::find_if(kTenders.begin(), kTenders.end(), [id](const Tender& t) { return t.id == id; });
  return found != kTenders.end() ? *found : made_up_tender(id);
}

std::string format_uah(std::uint64_t amount) {
  // A string rather than a char, because this character takes two bytes in UTF-8.
  static constexpr std::string_view kNoBreakSpace = "\u00a0";
  const std::string digits = std::to_string(amount);
  std::string out;
  for (size_t i = 0; i < digits.size(); ++i) {
    // A space goes where the digits left are a multiple of three: 1250000 has seven digits, so at
    // i = 1 (six left) and i = 4 (three left). The i != 0 test keeps 612000 from starting with a
    // space.
    if (i != 0 && (digits.size() - i) % 3 == 0) out += kNoBreakSpace;
    out += digits[i];
  }
  out += kNoBreakSpace;
  out += "грн";
  return out;
}

std::string_view stage_name(Stage stage) {
  switch (stage) {
    case Stage::kNew:
      return "Нові";
    case Stage::kInProgress:
      return "В роботі";
    case Stage::kSubmitted:
      return "Подано";
  }
  // Reached only by a value outside the enumerators.
  return "";
}

}  // namespace qv::demo

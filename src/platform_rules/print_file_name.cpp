/*
 * Builds the suggested name with its extension, so that length and collisions are judged on the
 * whole file name, then cuts the extension off again.
 */
#include "platform_rules/print_file_name.h"

namespace qv {

std::string print_file_base(std::string_view title, const std::filesystem::path& folder,
                            std::string_view extension, long process_id, const PathClaim& is_free) {
  const std::string suffix = "." + std::string(extension);
  const std::string name = clean_file_name(title, file_name_limit - suffix.size()) + suffix;
  const auto path = choose_free_path(folder, name, process_id, is_free);
  // When no free path is found, the unnumbered name is still suggested.
  const std::string chosen = path ? path->filename().string() : name;
  return chosen.substr(0, chosen.size() - suffix.size());
}

}  // namespace qv

/*
 * Looks up a page by name among the files compiled into the executable and returns a view of its
 * data.
 */
#include "demo-service/pages.h"

#include <stdexcept>
#include <string>

#include "core/embedded.h"

namespace qv {
std::span<const EmbeddedFile> demo_service_pages();
}  // namespace qv

namespace qv::demo {

std::string_view page_file(std::string_view name) {
  const auto file = find_embedded(demo_service_pages(), name);
  if (!file) throw std::logic_error("no page file named " + std::string(name));
  return file->data;
}

}  // namespace qv::demo

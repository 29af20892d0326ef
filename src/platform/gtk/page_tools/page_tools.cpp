/*
 * Hangs every page tool on one view, hands back the widget the window is to show, and gives the
 * tools their embedded scripts by key.
 */
#include "platform/gtk/page_tools/page_tools.h"

#include "core/embedded.h"
#include "platform/gtk/page_tools/tools.h"
#include "platform/gtk/registry/registry.h"

namespace qv {
std::span<const EmbeddedFile> page_tools_scripts();
}  // namespace qv

namespace qv::platform::internal {

// Returns a copy, which the caller may change. The key must name one of the embedded files, since
// the lookup's result is read at once.
std::string page_script(std::string_view key) {
  return std::string(find_embedded(page_tools_scripts(), key)->data);
}

GtkWidget* attach_page_tools(GtkWindow* window, WebKitWebView* view) {
  hand_pasted_images_to_pages(webkit_web_view_get_user_content_manager(view), program_script_world);
  deliver_history_buttons(view);
  attach_page_zoom(view);
  attach_printing(view);
  attach_page_menu(view);
  choose_files_for_pages(view);
  check_spelling_on_demand(GTK_WIDGET(window), view, program_script_world);
  GtkWidget* page = page_with_find_bar(view);
  attach_window_keys(window, view);
  return_keys_to_page(view);
  return page;
}

}  // namespace qv::platform::internal

// The page's context menu as this window offers it: the engine proposes the items for the spot
// clicked, and the window keeps what works here, in Ukrainian, adding the hand-over of a link
// to the system browser. Saving an image is a download of the window like any other.
#include <vector>

#include "core/page_menu.h"
#include "platform/gtk/window/page_tools.h"
#include "platform/gtk/window/window_parts.h"

namespace qv::platform::internal {
namespace {

PageMenuItem item_of(WebKitContextMenuItem* item) {
  if (webkit_context_menu_item_is_separator(item)) return PageMenuItem::Separator;
  switch (webkit_context_menu_item_get_stock_action(item)) {
    case WEBKIT_CONTEXT_MENU_ACTION_OPEN_LINK:
      return PageMenuItem::OpenLink;
    case WEBKIT_CONTEXT_MENU_ACTION_COPY_LINK_TO_CLIPBOARD:
      return PageMenuItem::CopyLinkAddress;
    case WEBKIT_CONTEXT_MENU_ACTION_COPY_IMAGE_TO_CLIPBOARD:
      return PageMenuItem::CopyImage;
    case WEBKIT_CONTEXT_MENU_ACTION_DOWNLOAD_IMAGE_TO_DISK:
      return PageMenuItem::SaveImage;
    case WEBKIT_CONTEXT_MENU_ACTION_COPY:
      return PageMenuItem::Copy;
    case WEBKIT_CONTEXT_MENU_ACTION_CUT:
      return PageMenuItem::Cut;
    case WEBKIT_CONTEXT_MENU_ACTION_PASTE:
      return PageMenuItem::Paste;
    case WEBKIT_CONTEXT_MENU_ACTION_PASTE_AS_PLAIN_TEXT:
      return PageMenuItem::PasteAsPlainText;
    case WEBKIT_CONTEXT_MENU_ACTION_SELECT_ALL:
      return PageMenuItem::SelectAll;
    case WEBKIT_CONTEXT_MENU_ACTION_SPELLING_GUESS:
      return PageMenuItem::SpellingGuess;
    case WEBKIT_CONTEXT_MENU_ACTION_NO_GUESSES_FOUND:
      return PageMenuItem::NoGuessesFound;
    case WEBKIT_CONTEXT_MENU_ACTION_IGNORE_SPELLING:
      return PageMenuItem::IgnoreSpelling;
    case WEBKIT_CONTEXT_MENU_ACTION_LEARN_SPELLING:
      return PageMenuItem::LearnSpelling;
    case WEBKIT_CONTEXT_MENU_ACTION_GO_BACK:
      return PageMenuItem::Back;
    case WEBKIT_CONTEXT_MENU_ACTION_GO_FORWARD:
      return PageMenuItem::Forward;
    case WEBKIT_CONTEXT_MENU_ACTION_STOP:
      return PageMenuItem::Stop;
    case WEBKIT_CONTEXT_MENU_ACTION_RELOAD:
      return PageMenuItem::Reload;
    default:
      return PageMenuItem::Other;
  }
}

// The hand-over of outside links: the desktop's default handler of web addresses.
void on_open_in_browser(GSimpleAction*, GVariant* link, gpointer) {
  open_with_system(g_variant_get_string(link, nullptr));
}

GAction* open_in_browser_action() {
  static GSimpleAction* action = [] {
    GSimpleAction* a = g_simple_action_new("open-in-browser", G_VARIANT_TYPE_STRING);
    g_signal_connect(a, "activate", G_CALLBACK(on_open_in_browser), nullptr);
    return a;
  }();
  return G_ACTION(action);
}

// The engine's item in our words, as usable as the engine made it: "Назад" stays greyed out
// without a page to go back to.
WebKitContextMenuItem* relabelled(WebKitContextMenuItem* offered, const std::string& label) {
  WebKitContextMenuItem* item = webkit_context_menu_item_new_from_stock_action_with_label(
      webkit_context_menu_item_get_stock_action(offered), label.c_str());
  GAction* usable = webkit_context_menu_item_get_gaction(offered);
  GAction* action = webkit_context_menu_item_get_gaction(item);
  if (usable && G_IS_SIMPLE_ACTION(action))
    g_simple_action_set_enabled(G_SIMPLE_ACTION(action), g_action_get_enabled(usable));
  return item;
}

// A new reference to the item that shows an entry; a spelling guess is the engine's own item.
WebKitContextMenuItem* item_for(const PageMenuEntry& entry, WebKitContextMenuItem* offered,
                                const char* link) {
  const std::string label(page_menu_label(entry.item));
  WebKitContextMenuItem* item = nullptr;
  switch (entry.item) {
    case PageMenuItem::Separator:
      item = webkit_context_menu_item_new_separator();
      break;
    case PageMenuItem::SpellingGuess:
      return WEBKIT_CONTEXT_MENU_ITEM(g_object_ref(offered));
    case PageMenuItem::OpenInBrowser:
      item = webkit_context_menu_item_new_from_gaction(open_in_browser_action(), label.c_str(),
                                                       g_variant_new_string(link));
      break;
    default:
      item = relabelled(offered, label);
      break;
  }
  return WEBKIT_CONTEXT_MENU_ITEM(g_object_ref_sink(item));
}

gboolean on_context_menu(WebKitWebView*, WebKitContextMenu* menu, GdkEvent*,
                         WebKitHitTestResult* hit, gpointer) {
  std::vector<WebKitContextMenuItem*> offered;
  std::vector<PageMenuItem> kinds;
  for (GList* l = webkit_context_menu_get_items(menu); l; l = l->next) {
    offered.push_back(WEBKIT_CONTEXT_MENU_ITEM(l->data));
    kinds.push_back(item_of(offered.back()));
  }
  const char* link = webkit_hit_test_result_context_is_link(hit)
                         ? webkit_hit_test_result_get_link_uri(hit)
                         : nullptr;
  const auto entries = page_menu(kinds, link && opens_in_browser(link));
  std::vector<WebKitContextMenuItem*> items;
  for (const PageMenuEntry& entry : entries)
    items.push_back(item_for(entry, offered[entry.offered_at], link));
  webkit_context_menu_remove_all(menu);
  for (WebKitContextMenuItem* item : items) {
    webkit_context_menu_append(menu, item);
    g_object_unref(item);
  }
  // Nothing left to offer: no menu at all rather than an empty one.
  return items.empty();
}

}  // namespace

void attach_page_menu(WebKitWebView* view) {
  g_signal_connect(view, "context-menu", G_CALLBACK(on_context_menu), nullptr);
}

}  // namespace qv::platform::internal

// The page's context menu as this window offers it: the engine proposes the items for the spot
// clicked, and the window keeps what works here, in Ukrainian, adding the hand-over of a link
// to the system browser. Saving an image is a download of the window like any other, but only
// of a picture from the web or of the page's own making, named after its type: the engine would
// copy a local file that an image element names, and keep the name the page gave it.
#include <optional>
#include <vector>

#include "core/saved_images.h"
#include "platform/gtk/page_tools/tools.h"
#include "platform/gtk/registry/registry.h"
#include "platform_rules/page_menu.h"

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

// The response tells what the picture is, just before the download's destination is decided.
void on_image_response(WebKitDownload* download, GParamSpec*, gpointer) {
  WebKitURIResponse* response = webkit_download_get_response(download);
  const char* address = response ? webkit_uri_response_get_uri(response) : nullptr;
  const char* server_name =
      response ? webkit_uri_response_get_suggested_filename(response) : nullptr;
  const char* type = response ? webkit_uri_response_get_mime_type(response) : nullptr;
  const std::optional<std::string> name =
      saved_image_name(address ? address : "", server_name ? server_name : "", type ? type : "");
  if (!name) {
    webkit_download_cancel(download);
    return;
  }
  g_object_set_data_full(G_OBJECT(download), download_name_key, g_strdup(name->c_str()), g_free);
}

void on_save_image(GSimpleAction*, GVariant* address, gpointer view) {
  WebKitDownload* download =
      webkit_web_view_download_uri(WEBKIT_WEB_VIEW(view), g_variant_get_string(address, nullptr));
  g_signal_connect(download, "notify::response", G_CALLBACK(on_image_response), nullptr);
  g_object_unref(download);
}

// The item saves the picture of the spot clicked, in the window's view.
WebKitContextMenuItem* save_image_item(WebKitWebView* view, const std::string& label,
                                       const char* image) {
  GSimpleAction* action = g_simple_action_new("save-image", G_VARIANT_TYPE_STRING);
  g_signal_connect_object(action, "activate", G_CALLBACK(on_save_image), view,
                          static_cast<GConnectFlags>(0));
  WebKitContextMenuItem* item = webkit_context_menu_item_new_from_gaction(
      G_ACTION(action), label.c_str(), g_variant_new_string(image));
  g_object_unref(action);
  return item;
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

// The spot clicked, as far as the menu's items need it.
struct MenuSpot {
  WebKitWebView* view;
  const char* link;   // nullptr: not a link
  const char* image;  // nullptr: not a picture
};

// A new reference to the item that shows an entry; a spelling guess is the engine's own item.
WebKitContextMenuItem* item_for(const PageMenuEntry& entry, WebKitContextMenuItem* offered,
                                const MenuSpot& spot) {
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
                                                       g_variant_new_string(spot.link));
      break;
    case PageMenuItem::SaveImage:
      item = save_image_item(spot.view, label, spot.image);
      break;
    default:
      item = relabelled(offered, label);
      break;
  }
  return WEBKIT_CONTEXT_MENU_ITEM(g_object_ref_sink(item));
}

gboolean on_context_menu(WebKitWebView* view, WebKitContextMenu* menu, GdkEvent*,
                         WebKitHitTestResult* hit, gpointer) {
  const char* image = webkit_hit_test_result_context_is_image(hit)
                          ? webkit_hit_test_result_get_image_uri(hit)
                          : nullptr;
  const bool image_saved = image && may_save_image_from(image);
  std::vector<WebKitContextMenuItem*> offered;
  std::vector<PageMenuItem> kinds;
  for (GList* l = webkit_context_menu_get_items(menu); l; l = l->next) {
    offered.push_back(WEBKIT_CONTEXT_MENU_ITEM(l->data));
    const PageMenuItem kind = item_of(offered.back());
    kinds.push_back(kind == PageMenuItem::SaveImage && !image_saved ? PageMenuItem::Other : kind);
  }
  const MenuSpot spot{.view = view,
                      .link = webkit_hit_test_result_context_is_link(hit)
                                  ? webkit_hit_test_result_get_link_uri(hit)
                                  : nullptr,
                      .image = image};
  const auto entries = page_menu(kinds, spot.link && opens_in_browser(spot.link));
  std::vector<WebKitContextMenuItem*> items;
  for (const PageMenuEntry& entry : entries)
    items.push_back(item_for(entry, offered[entry.offered_at], spot));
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

// Each of the page tools, shared between the files of their room only.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <string>
#include <string_view>

#include "platform_rules/window_keys.h"

namespace qv::platform::internal {

// One of the scripts the page tools give pages, by its key ("/pasted-images.js").
std::string page_script(std::string_view key);

// The window's shortcuts, before the page sees the keys.
void attach_window_keys(GtkWindow* window, WebKitWebView* view);
// Keys the page left alone reach the view again wherever the focus has gone meanwhile, so that
// the engine never takes the user's next key from the page on their account.
void return_keys_to_page(WebKitWebView* view);

// The mouse's back and forward buttons reach pages as the DOM's buttons 3 and 4.
void deliver_history_buttons(WebKitWebView* view);

// The page zoom follows Ctrl and the mouse wheel; the level stays with the view across pages.
void attach_page_zoom(WebKitWebView* view);
void change_page_zoom(WebKitWebView* view, WindowCommand command);

// The window's content: a find bar, hidden until asked for, above the page.
GtkWidget* page_with_find_bar(WebKitWebView* view);
void open_find_bar(WebKitWebView* view);
// The next or previous match; opens the bar when it is closed.
void find_again(WebKitWebView* view, bool backwards);

// The desktop's print dialog for the page, on Ctrl+P and on the page's own window.print().
void attach_printing(WebKitWebView* view);
void print_page(WebKitWebView* view);

// The page's context menu, as this window offers it.
void attach_page_menu(WebKitWebView* view);

// A page's file field opens the desktop's file chooser, the portal's where the desktop has one.
void choose_files_for_pages(WebKitWebView* view);

// Spell checking of text fields in the desktop's languages, Ukrainian and English, from the
// moment the user first turns to one until the window has been hidden a while; `host_world` is
// the script world of the program's own scripts.
void check_spelling_on_demand(GtkWidget* window, WebKitWebView* view, const char* host_world);

// A picture alone on the clipboard reaches the page's paste event as a file, on the user's paste.
void hand_pasted_images_to_pages(WebKitUserContentManager* manager, const char* host_world);

}  // namespace qv::platform::internal

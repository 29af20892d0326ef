// A screenshot or a picture copied in another program is on the clipboard as an image alone, and
// the engine gives a page's paste event nothing of it: a page that takes pasted pictures (an
// attachment field, a chat) never sees one. On the user's own paste the program's world takes
// such an event before the page, asks the clipboard's image here and hands the page the same
// paste with the image as a file, as browsers do; in an editable spot the page leaves it to, the
// image goes in as the engine would have put it. Pages still cannot read the clipboard themselves:
// only the program's world reaches this handler, and only on a paste the user made.
//
// A middle click pastes the desktop's selected text instead, which the engine inserts itself; yet
// its paste event carries the clipboard's text. That event never reaches a page, in any frame, and
// never brings the clipboard's picture.
#include "platform/gtk/page_tools/tools.h"
#include "platform/gtk/registry/registry.h"

namespace qv::platform::internal {
namespace {

constexpr const char* pasted_image_handler = "qvPastedImage";

constexpr const char* pasted_image_script = "/pasted-images.js";

struct PendingReply {
  WebKitScriptMessageReply* reply;
  JSCContext* context;
};

void on_clipboard_image(GtkClipboard*, GdkPixbuf* image, gpointer data) {
  auto* pending = static_cast<PendingReply*>(data);
  gchar* png = nullptr;
  gsize size = 0;
  JSCValue* answer = nullptr;
  if (image && gdk_pixbuf_save_to_buffer(image, &png, &size, "png", nullptr, nullptr)) {
    gchar* base64 = g_base64_encode(reinterpret_cast<const guchar*>(png), size);
    answer = jsc_value_new_string(pending->context, base64);
    g_free(base64);
    g_free(png);
  } else {
    answer = jsc_value_new_null(pending->context);
  }
  webkit_script_message_reply_return_value(pending->reply, answer);
  g_object_unref(answer);
  webkit_script_message_reply_unref(pending->reply);
  g_object_unref(pending->context);
  delete pending;
}

gboolean on_pasted_image_asked(WebKitUserContentManager*, JSCValue* message,
                               WebKitScriptMessageReply* reply, gpointer) {
  auto* pending = new PendingReply{webkit_script_message_reply_ref(reply),
                                   JSC_CONTEXT(g_object_ref(jsc_value_get_context(message)))};
  gtk_clipboard_request_image(gtk_clipboard_get(GDK_SELECTION_CLIPBOARD), on_clipboard_image,
                              pending);
  return TRUE;
}

}  // namespace

void hand_pasted_images_to_pages(WebKitUserContentManager* manager, const char* host_world) {
  add_page_script(manager, page_script(pasted_image_script), WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES,
                  host_world);
  answer_page_messages(manager, pasted_image_handler, host_world,
                       G_CALLBACK(on_pasted_image_asked));
}

}  // namespace qv::platform::internal

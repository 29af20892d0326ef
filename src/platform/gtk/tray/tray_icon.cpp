/*
 * Turns the tray's PNG, or failing that GTK's default window icons, into the a(iiay) array that a
 * StatusNotifierItem carries. tray_icon_pixmaps tries decode_png first and falls back to
 * add_default_icons only when that yields nullptr; both ways lead through argb_pixmap, which
 * reorders the bytes. The single pixmaps are floating variants that the array builder takes over,
 * and only the finished array is handed out as a full reference.
 */
#include "platform/gtk/tray/tray_icon.h"

#include <gtk/gtk.h>

#include <vector>

namespace qv::platform::internal {

GdkPixbuf* decode_png(const std::string& png) {
  if (png.empty()) return nullptr;
  GdkPixbufLoader* loader = gdk_pixbuf_loader_new_with_type("png", nullptr);
  if (!loader) return nullptr;
  const bool written = gdk_pixbuf_loader_write(loader, reinterpret_cast<const guchar*>(png.data()),
                                               png.size(), nullptr);
  // Closed either way: a loader left open warns when it goes.
  const bool closed = gdk_pixbuf_loader_close(loader, nullptr);
  GdkPixbuf* image = written && closed ? gdk_pixbuf_loader_get_pixbuf(loader) : nullptr;
  // The loader owns its pixbuf, so without this reference the image would go with the loader.
  if (image) g_object_ref(image);
  g_object_unref(loader);
  return image;
}

// GdkPixbuf keeps R, G, B, A bytes; the protocol wants A, R, G, B.
GVariant* argb_pixmap(GdkPixbuf* image) {
  GdkPixbuf* rgba = gdk_pixbuf_add_alpha(image, FALSE, 0, 0, 0);
  const int width = gdk_pixbuf_get_width(rgba);
  const int height = gdk_pixbuf_get_height(rgba);
  const int rowstride = gdk_pixbuf_get_rowstride(rgba);
  const guint8* pixels = gdk_pixbuf_read_pixels(rgba);
  std::vector<guint8> argb;
  argb.reserve(static_cast<size_t>(width) * height * 4);
  for (int y = 0; y < height; ++y) {
    // Rows may be padded, so each one starts at a multiple of rowstride, not of width * 4.
    const guint8* row = pixels + static_cast<size_t>(y) * rowstride;
    for (int x = 0; x < width; ++x) {
      const guint8* p = row + static_cast<size_t>(x) * 4;
      // A pixel stored as 10, 20, 30, 255 is appended as 255, 10, 20, 30.
      argb.insert(argb.end(), {p[3], p[0], p[1], p[2]});
    }
  }
  g_object_unref(rgba);
  // GLib copies the bytes here, so the vector may go when the function returns.
  GVariant* bytes = g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, argb.data(), argb.size(), 1);
  return g_variant_new("(ii@ay)", width, height, bytes);
}

namespace {

void add_default_icons(GVariantBuilder* builder) {
  GList* icons = gtk_window_get_default_icon_list();
  for (GList* it = icons; it; it = it->next)
    g_variant_builder_add_value(builder, argb_pixmap(GDK_PIXBUF(it->data)));
  g_list_free(icons);
}

}  // namespace

GVariant* tray_icon_pixmaps(const std::string& png) {
  GVariantBuilder builder;
  g_variant_builder_init(&builder, G_VARIANT_TYPE("a(iiay)"));
  if (GdkPixbuf* image = decode_png(png)) {
    g_variant_builder_add_value(&builder, argb_pixmap(image));
    g_object_unref(image);
  } else {
    add_default_icons(&builder);
  }
  return g_variant_ref_sink(g_variant_builder_end(&builder));
}

}  // namespace qv::platform::internal

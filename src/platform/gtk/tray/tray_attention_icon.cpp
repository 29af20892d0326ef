// The tray icon's attention image, drawn from the icon itself at run time.
#include <gtk/gtk.h>

#include <algorithm>
#include <numbers>

#include "platform/gtk/tray/tray_icon.h"

namespace qv::platform::internal {
namespace {

// Panels ask for 16 to 24 pixels, high-density ones for more. Drawing each size ourselves keeps
// the dot round and large enough where scaling one big image would blur it away.
constexpr int attention_sizes[] = {16, 22, 24, 32, 48, 64};

// The PNG's image, else the window's largest default icon; nullptr when there is neither.
GdkPixbuf* source_image(const std::string& png) {
  if (GdkPixbuf* image = decode_png(png)) return image;
  GdkPixbuf* largest = nullptr;
  GList* icons = gtk_window_get_default_icon_list();
  for (GList* it = icons; it; it = it->next) {
    auto* icon = GDK_PIXBUF(it->data);
    if (!largest || gdk_pixbuf_get_width(icon) > gdk_pixbuf_get_width(largest)) largest = icon;
  }
  if (largest) g_object_ref(largest);
  g_list_free(icons);
  return largest;
}

// A red dot ringed in white: the red carries on light panels, the ring on dark ones.
void draw_dot(cairo_t* cr, int size) {
  const double ring = std::max(1.0, size / 16.0);
  const double radius = size * 0.25;
  const double x = size - radius - ring;
  const double y = radius + ring;
  cairo_arc(cr, x, y, radius + ring, 0, 2 * std::numbers::pi);
  cairo_set_source_rgb(cr, 1, 1, 1);
  cairo_fill(cr);
  cairo_arc(cr, x, y, radius, 0, 2 * std::numbers::pi);
  cairo_set_source_rgb(cr, 0.88, 0.11, 0.14);
  cairo_fill(cr);
}

GVariant* attention_pixmap(GdkPixbuf* source, int size) {
  GdkPixbuf* scaled = gdk_pixbuf_scale_simple(source, size, size, GDK_INTERP_HYPER);
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, size, size);
  cairo_t* cr = cairo_create(surface);
  gdk_cairo_set_source_pixbuf(cr, scaled, 0, 0);
  cairo_paint(cr);
  draw_dot(cr, size);
  cairo_destroy(cr);
  GdkPixbuf* drawn = gdk_pixbuf_get_from_surface(surface, 0, 0, size, size);
  GVariant* pixmap = argb_pixmap(drawn);
  g_object_unref(drawn);
  cairo_surface_destroy(surface);
  g_object_unref(scaled);
  return pixmap;
}

}  // namespace

GVariant* tray_attention_pixmaps(const std::string& png) {
  GVariantBuilder builder;
  g_variant_builder_init(&builder, G_VARIANT_TYPE("a(iiay)"));
  if (GdkPixbuf* source = source_image(png)) {
    for (const int size : attention_sizes)
      g_variant_builder_add_value(&builder, attention_pixmap(source, size));
    g_object_unref(source);
  }
  return g_variant_ref_sink(g_variant_builder_end(&builder));
}

}  // namespace qv::platform::internal

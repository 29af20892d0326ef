// The tray icon's image as the StatusNotifierItem protocol carries it.
#pragma once

#include <gdk-pixbuf/gdk-pixbuf.h>
#include <glib.h>

#include <string>

namespace qv::platform::internal {

// ARGB32 pixmaps, a(iiay), one per size, bytes in network order. Decoded from the PNG, or the
// window's default icons when it does not decode; an empty array when neither gives an image.
// Returns a full reference.
GVariant* tray_icon_pixmaps(const std::string& png);

// The same icon asking for attention: a red dot in its upper right corner, drawn at the sizes
// panels use so that it stays clear at 16 and 22 pixels. Empty when the PNG does not decode.
// Returns a full reference.
GVariant* tray_attention_pixmaps(const std::string& png);

// The PNG's image (a new reference), or nullptr when it does not decode.
GdkPixbuf* decode_png(const std::string& png);
// One pixmap as the protocol carries it: (width, height, ARGB bytes in network order).
GVariant* argb_pixmap(GdkPixbuf* image);

}  // namespace qv::platform::internal

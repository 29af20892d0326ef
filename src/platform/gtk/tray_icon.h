// The tray icon's image as the StatusNotifierItem protocol carries it.
#pragma once

#include <glib.h>

#include <string>

namespace qv::platform::internal {

// ARGB32 pixmaps, a(iiay), one per size, bytes in network order. Decoded from the PNG, or the
// window's default icons when it does not decode; an empty array when neither gives an image.
// Returns a full reference.
GVariant* tray_icon_pixmaps(const std::string& png);

}  // namespace qv::platform::internal

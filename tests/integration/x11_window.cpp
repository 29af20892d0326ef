#include "x11_window.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <memory>

namespace qv::test {
namespace {

struct DisplayCloser {
  void operator()(Display* display) const { XCloseDisplay(display); }
};
using DisplayHandle = std::unique_ptr<Display, DisplayCloser>;

DisplayHandle open_display() { return DisplayHandle(XOpenDisplay(nullptr)); }

Window window_of(const std::string& id) { return static_cast<Window>(std::stoul(id)); }

}  // namespace

bool request_window_close(const std::string& window_id) {
  auto display = open_display();
  if (!display) return false;
  XEvent event{};
  event.xclient.type = ClientMessage;
  event.xclient.window = window_of(window_id);
  event.xclient.message_type = XInternAtom(display.get(), "WM_PROTOCOLS", False);
  event.xclient.format = 32;
  event.xclient.data.l[0] =
      static_cast<long>(XInternAtom(display.get(), "WM_DELETE_WINDOW", False));
  event.xclient.data.l[1] = CurrentTime;
  const Status sent = XSendEvent(display.get(), window_of(window_id), False, NoEventMask, &event);
  XSync(display.get(), False);
  return sent != 0;
}

std::optional<std::string> window_string_property(const std::string& window_id,
                                                  const std::string& name) {
  auto display = open_display();
  if (!display) return std::nullopt;
  Atom type = None;
  int format = 0;
  unsigned long items = 0, remaining = 0;
  unsigned char* data = nullptr;
  const Atom property = XInternAtom(display.get(), name.c_str(), False);
  if (XGetWindowProperty(display.get(), window_of(window_id), property, 0, 1024, False,
                         AnyPropertyType, &type, &format, &items, &remaining, &data) != Success ||
      type == None || !data) {
    return std::nullopt;
  }
  std::string value(reinterpret_cast<char*>(data), items);
  XFree(data);
  return value;
}

std::optional<std::uint32_t> window_pixel(const std::string& window_id, int x, int y) {
  auto display = open_display();
  if (!display) return std::nullopt;
  XImage* image = XGetImage(display.get(), window_of(window_id), x, y, 1, 1, AllPlanes, ZPixmap);
  if (!image) return std::nullopt;
  const unsigned long pixel = XGetPixel(image, 0, 0);
  XDestroyImage(image);
  return static_cast<std::uint32_t>(pixel & 0xFFFFFF);
}

}  // namespace qv::test

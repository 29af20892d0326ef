/*
 * Checks which image addresses may be saved and under what name. The address's scheme decides the
 * first; the second combines the server's suggested name, the address and the media type. The type
 * has the last word on the extension, so content served as an image cannot be saved under a
 * script's or a program's extension.
 */
#include "core/saved_images.h"

#include <gtest/gtest.h>

namespace qv {
namespace {

TEST(SavedImages, OnlyPicturesOfTheWebOrOfThePageItself) {
  struct Case {
    const char* address;
    bool saved;
  };
  // http, https, data and blob pass. The scheme is recognised in capitals too, so FILE: is refused
  // like file:.
  const Case cases[] = {
      {"https://q.ua/img/logo.png", true},
      {"http://127.0.0.1:18470/qv-test/picture.svg", true},
      {"data:image/png;base64,iVBORw0KGgo=", true},
      {"blob:https://q.ua/0b7f6c1e-3d2a-4b7e-9a44-6f1f0d7c2e11", true},
      {"file:///etc/passwd", false},
      {"FILE:///home/user/private-notes.txt", false},
      {"quorvane-local://app/icon.png", false},
      {"resource:///org/gtk/icon.png", false},
      {"ftp://q.ua/logo.png", false},
      {"about:blank", false},
      {"not an address", false},
      {"", false},
  };
  for (const Case& c : cases) EXPECT_EQ(may_save_image_from(c.address), c.saved) << c.address;
}

TEST(SavedImages, NamedWithTheExtensionOfTheirType) {
  struct Case {
    const char* what;
    std::string address;
    std::string server_name;
    std::string type;
    std::optional<std::string> name;
  };
  // The stem comes from the server's name, else from the last path segment, else it is
  // "зображення", as for data and blob addresses. An extension that belongs to the type stays as
  // written, so photo.JPEG is kept for image/jpeg; otherwise the type's own replaces it, and
  // run-me.sh becomes run-me.png. Parameters and letter case of the type are ignored. A missing or
  // non-image type gives no name, and neither does a file address, even with an image type.
  const Case cases[] = {
      {"name and type agree", "https://q.ua/img/logo.png", "", "image/png", "logo.png"},
      {"another extension of the type", "https://q.ua/p/photo.JPEG", "", "image/jpeg",
       "photo.JPEG"},
      {"a script's name", "https://q.ua/p/run-me.sh", "", "image/png", "run-me.png"},
      {"no extension", "https://q.ua/avatar/42", "", "image/webp", "42.webp"},
      {"the server's name wins", "https://q.ua/p/42", "Герб.gif", "image/gif", "Герб.gif"},
      {"the server's name, retyped", "https://q.ua/p/42", "invoice.exe", "image/svg+xml",
       "invoice.svg"},
      {"type with parameters", "https://q.ua/p/a.svg", "", "Image/SVG+XML; charset=utf-8", "a.svg"},
      {"no path segment", "https://q.ua/", "", "image/png", "зображення.png"},
      {"escaped name kept for the download's decoding", "https://q.ua/p/%D0%B3.png", "",
       "image/png", "%D0%B3.png"},
      {"drawn by the page", "data:image/png;base64,iVBORw0KGgoAAAANSUhEUgAAAAEAAAAB", "",
       "image/png", "зображення.png"},
      {"a blob of the page", "blob:https://q.ua/0b7f", "", "image/jpeg", "зображення.jpg"},
      {"not a picture", "https://q.ua/p/run-me.sh", "", "text/x-sh", std::nullopt},
      {"no type", "https://q.ua/p/a.png", "", "", std::nullopt},
      {"redirected to a local file", "file:///home/user/private-notes.txt", "", "image/png",
       std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(saved_image_name(c.address, c.server_name, c.type), c.name);
  }
}

}  // namespace
}  // namespace qv

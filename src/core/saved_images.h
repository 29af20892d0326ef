// Which pictures of a page the window saves into the Downloads folder, and under what name. The
// engine would fetch any address an image element names, a local file's too, so only addresses
// of the web and pictures the page made itself are saved, and only as the picture they are.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace qv {

// An address of the web (http, https) or of a picture the page made (data, blob); never a local
// file, nor any address of the program's own.
bool may_save_image_from(std::string_view address);

// The name proposed for a saved picture, before the cleaning every download's name gets: the
// server's name for it, else the last segment of its address's path, with an extension of the
// picture's type in place of any other; a picture the page made, or one without a name, is
// "зображення". Nothing when the response is not a picture of a type the window shows, or came
// from an address no picture is saved from (a redirect to a local file).
std::optional<std::string> saved_image_name(std::string_view response_address,
                                            std::string_view server_name,
                                            std::string_view mime_type);

}  // namespace qv

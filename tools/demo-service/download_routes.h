// Files the cabinet offers for download, named in each of the ways servers name them, plus
// one that breaks off and one that arrives slowly, and a page that links to them.
#pragma once

#include <httplib.h>

#include <string>
#include <string_view>

namespace qv::demo {

// A Content-Disposition value for an attachment: the plain filename="…" form, or the extended
// filename*=UTF-8''… form (RFC 6266) with a plain ASCII fallback name.
std::string attachment_plain(std::string_view name);
std::string attachment_extended(std::string_view name);

void install_download_routes(httplib::Server& server);

}  // namespace qv::demo

// What the main window says to the user, and the texts it is built from.
#pragma once

#include <string>
#include <string_view>

#include "url/url.h"

namespace qv {

// The notice of the first close to the tray: the program runs on.
inline constexpr std::string_view background_notice_title = "Кворвейн працює у фоні";
inline constexpr std::string_view background_notice_body =
    "Сповіщення про тендери надходитимуть далі. Вийти — через значок у треї.";

inline constexpr std::string_view user_agent_platform_token = "X11; Linux x86_64";

std::string base_text(const url::Url& base);
// window.__QV_SHELL__={version:"…",base:"…"}; and a line feed.
std::string host_config_assignment(std::string_view version, std::string_view base);
std::string initialization_script(std::string_view config_assignment,
                                  std::string_view bridge_script);
url::Url cabinet_target_url(const url::Url& base);
// "index.html?to=" and the target, form-encoded.
std::string start_address(const url::Url& target);
std::string user_agent(std::string_view version);

// The page calls that catch up once the network may be back: the cabinet's feed polls, the start
// page's offline view retries; each page has at most one of them.
inline constexpr std::string_view network_return_script =
    "window.__qvPollFeed&&window.__qvPollFeed();window.__qvRetryNow&&window.__qvRetryNow()";

}  // namespace qv

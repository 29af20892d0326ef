// A program started by an update reports on an inherited socket, named by this variable, once it
// has shown that it works; the previous program waits for that before it goes.
#pragma once

namespace qv {

inline constexpr const char* update_health_variable = "QV_UPDATE_HEALTH_FD";

}  // namespace qv

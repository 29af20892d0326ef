/*
 * Builds the http origin of a server from its bind address and port.
 */
#include "demo-service/site.h"

namespace qv::demo {

namespace {

std::string url_host(std::string_view bind_address) {
  if (bind_address == "0.0.0.0") return "127.0.0.1";
  if (bind_address == "::") return "[::1]";
  if (bind_address.find(':') != std::string_view::npos)
    return "[" + std::string(bind_address) + "]";
  return std::string(bind_address);
}

}  // namespace

std::string origin_for(std::string_view bind_address, int port) {
  return "http://" + url_host(bind_address) + ":" + std::to_string(port);
}

}  // namespace qv::demo

#include "demo-service/service.h"

#include <netinet/in.h>
#include <netinet/tcp.h>

#include <chrono>
#include <stdexcept>

#include "demo-service/api_routes.h"
#include "demo-service/control_routes.h"
#include "demo-service/download_routes.h"
#include "demo-service/routes.h"
#include "demo-service/test_pages.h"

namespace qv::demo {

namespace {

// httplib only closes an idle keep-alive connection when this runs out, and stop() waits
// for that; browsers keep connections open, so a short value keeps shutdown quick.
constexpr time_t kKeepAliveSeconds = 1;

// httplib's default sets SO_REUSEPORT, which lets a second demo-service (say, one left over
// from an earlier test run) bind the same port and silently take half of the requests.
// SO_REUSEADDR alone still allows a quick restart while old connections linger.
// Web servers send without Nagle's delay (nginx's default on kept-alive connections); with it, an
// answer written as headers, then body, waited 40 ms for the client's delayed ACK on every
// connection that had answered before, so a reused connection was slower than a new one.
// Accepted connections take both options from the listening socket.
void set_socket_options(httplib::Server& server) {
  server.set_socket_options([](socket_t sock) {
    const int yes = 1;
    setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof(yes));
    setsockopt(sock, IPPROTO_TCP, TCP_NODELAY, &yes, sizeof(yes));
  });
}

int bind_port(httplib::Server& server, const std::string& host, int port) {
  set_socket_options(server);
  const int bound =
      port == 0 ? server.bind_to_any_port(host) : (server.bind_to_port(host, port) ? port : -1);
  if (bound <= 0) {
    throw std::runtime_error("cannot listen on " + host + ":" + std::to_string(port));
  }
  return bound;
}

void log_every_request(httplib::Server& server, RequestLog& log, int port) {
  server.set_logger([&log, port](const httplib::Request& req, const httplib::Response&) {
    log.record(describe_request(port, req));
  });
}

}  // namespace

DemoService::DemoService(const ServiceAddress& address, RequestLog& log) {
  const int port = bind_port(cabinet_.server, address.bind, address.port);
  const int foreign_port = bind_port(foreign_.server, address.bind, address.foreign_port);
  urls_ = {origin_for(address.bind, port), origin_for(address.bind, foreign_port)};

  install_cabinet_routes(cabinet_.server, urls_, sessions_);
  install_foreign_routes(foreign_.server, urls_);
  install_api_routes(cabinet_.server, sessions_, feed_, controls_);
  install_control_routes(cabinet_.server, sessions_, feed_, controls_);
  install_test_routes(cabinet_.server, controls_);
  install_download_routes(cabinet_.server);
  install_test_routes(foreign_.server, controls_);
  install_update_routes(cabinet_.server, update_downloads_, controls_);
  log_every_request(cabinet_.server, log, port);
  log_every_request(foreign_.server, log, foreign_port);
  cabinet_.server.set_keep_alive_timeout(kKeepAliveSeconds);
  foreign_.server.set_keep_alive_timeout(kKeepAliveSeconds);
}

DemoService::~DemoService() { stop(); }

void DemoService::start() {
  start_listening(cabinet_);
  start_listening(foreign_);
  wait_until_serving(cabinet_);
  wait_until_serving(foreign_);
}

void DemoService::stop() {
  feed_.shutdown();  // a held feed poll must not keep its server from stopping
  for (Listener* listener : {&cabinet_, &foreign_}) {
    if (!listener->thread.joinable()) continue;
    listener->server.stop();
    listener->thread.join();
  }
}

void DemoService::start_listening(Listener& listener) {
  listener.thread = std::thread([&listener] {
    listener.server.listen_after_bind();
    listener.finished = true;
  });
}

// httplib's stop() does nothing until the accept loop runs, so stopping right after
// start() could leave a thread that never ends; start() waits for the loop instead.
void DemoService::wait_until_serving(const Listener& listener) {
  while (!listener.server.is_running()) {
    if (listener.finished) throw std::runtime_error("server stopped while starting");
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

}  // namespace qv::demo

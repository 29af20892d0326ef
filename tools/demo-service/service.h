// The two servers of the demo service and their listening threads.
#pragma once

#include <httplib.h>

#include <atomic>
#include <string>
#include <thread>

#include "demo-service/device_feed.h"
#include "demo-service/request_log.h"
#include "demo-service/sessions.h"
#include "demo-service/site.h"
#include "demo-service/test_controls.h"
#include "demo-service/update_downloads.h"

namespace qv::demo {

struct ServiceAddress {
  std::string bind = "127.0.0.1";
  int port = 18470;          // 0 picks a free port
  int foreign_port = 18471;  // 0 picks a free port
};

class DemoService {
 public:
  // Binds both ports (they accept connections from here on); throws std::runtime_error
  // when a port cannot be bound.
  DemoService(const ServiceAddress& address, RequestLog& log);
  ~DemoService();
  DemoService(const DemoService&) = delete;
  DemoService& operator=(const DemoService&) = delete;

  const SiteUrls& urls() const { return urls_; }

  // Returns once both servers are serving.
  void start();
  // Returns once both servers have stopped; safe to call more than once.
  void stop();

 private:
  struct Listener {
    httplib::Server server;
    std::thread thread;
    std::atomic<bool> finished{false};
  };

  void start_listening(Listener& listener);
  static void wait_until_serving(const Listener& listener);

  // Declared before the servers, whose handlers refer to them.
  SessionStore sessions_;
  DeviceFeed feed_;
  TestControls controls_;
  UpdateDownloads update_downloads_;
  SiteUrls urls_;
  Listener cabinet_;
  Listener foreign_;
};

}  // namespace qv::demo

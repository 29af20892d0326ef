// demo-service: a loopback fake of the web cabinet and of one foreign site, for the demo
// and the integration tests. See options.cpp for the command line.
#include <pthread.h>

#include <csignal>
#include <fstream>
#include <iostream>
#include <memory>

#include "demo-service/options.h"
#include "demo-service/request_log.h"
#include "demo-service/service.h"

namespace {

using qv::demo::Options;

// Blocked in every thread (the server threads inherit the mask) and taken by sigwait in
// main, so shutdown runs as ordinary code rather than inside a signal handler.
sigset_t shutdown_signals() {
  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGINT);
  sigaddset(&signals, SIGTERM);
  return signals;
}

int run(const Options& options) {
  std::unique_ptr<std::ofstream> log_file;
  if (options.log_path) {
    log_file = std::make_unique<std::ofstream>(*options.log_path, std::ios::app);
    if (!*log_file) {
      std::cerr << "demo-service: cannot open log file " << *options.log_path << '\n';
      return 1;
    }
  }
  qv::demo::RequestLog log(log_file ? *log_file : std::cout);

  // A test that stops reading the log pipe must not kill the service with SIGPIPE.
  std::signal(SIGPIPE, SIG_IGN);
  const sigset_t signals = shutdown_signals();
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);

  qv::demo::DemoService service(options.address, log);
  service.start();
  std::cout << "demo-service: listening on " << service.urls().cabinet << " and "
            << service.urls().foreign << std::endl;

  int received = 0;
  sigwait(&signals, &received);
  service.stop();
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const auto parsed = qv::demo::parse_options({argv + 1, static_cast<size_t>(argc - 1)});
  if (std::holds_alternative<qv::demo::HelpRequested>(parsed)) {
    std::cout << qv::demo::kUsage;
    return 0;
  }
  if (const auto* error = std::get_if<qv::demo::OptionsError>(&parsed)) {
    std::cerr << "demo-service: " << error->message << '\n' << qv::demo::kUsage;
    return 2;
  }
  try {
    return run(std::get<Options>(parsed));
  } catch (const std::exception& e) {
    std::cerr << "demo-service: " << e.what() << '\n';
    return 1;
  }
}

// A service on the session bus for tests: one object under a well-known name, on a connection
// of its own whose calls are answered on a private thread, so a test body may block while the
// program calls it.
#pragma once

#include <gio/gio.h>

#include <atomic>
#include <functional>
#include <string>
#include <thread>

namespace qv::test {

class BusService {
 public:
  // Runs on the service's thread and answers the invocation, at once or later from any thread.
  using MethodHandler = std::function<void(const std::string& method, GVariant* parameters,
                                           GDBusMethodInvocation* invocation)>;

  // Exports the first interface of the XML at the path, on the session bus or the bus at
  // `bus_address`. Throws std::runtime_error when the bus or the name is not available.
  BusService(const std::string& name, const std::string& path, const std::string& interface_xml,
             MethodHandler handler, const std::string& bus_address = {});
  ~BusService();
  BusService(const BusService&) = delete;
  BusService& operator=(const BusService&) = delete;

  // Sends a signal of the interface to every listener; returns once it has left.
  void emit(const char* signal, GVariant* parameters);
  // The same from another object of the service, such as one it made for a call.
  void emit_from(const std::string& path, const char* interface, const char* signal,
                 GVariant* parameters);
  // A method call over this service's connection; the reply (a full reference) or nullptr.
  GVariant* call(const std::string& bus_name, const std::string& path, const char* interface,
                 const char* method, GVariant* parameters, const char* reply_type);

 private:
  static void on_call(GDBusConnection*, const gchar*, const gchar*, const gchar*,
                      const gchar* method, GVariant* parameters, GDBusMethodInvocation* invocation,
                      gpointer self);
  // On the service's thread: connects, exports and owns the name; an error text or "".
  std::string serve(const std::string& interface_xml, const std::string& bus_address);

  std::string name_;
  std::string path_;
  std::string interface_;
  MethodHandler handler_;
  GMainContext* context_ = g_main_context_new();
  std::atomic<bool> stopping_{false};
  GDBusConnection* bus_ = nullptr;
  std::thread thread_;
};

}  // namespace qv::test

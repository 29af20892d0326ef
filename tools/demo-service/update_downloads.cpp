/*
 * Keeps uploaded files in memory and adds the routes that store and serve them. A POST puts the
 * request body under a name, and a GET first consumes a canned answer for its path, then looks for
 * a stored file, then answers 404.
 */
#include "demo-service/update_downloads.h"

namespace qv::demo {

void UpdateDownloads::store(const std::string& name, std::string content) {
  const std::lock_guard lock(mutex_);
  // Storing under an existing name replaces the content.
  files_[name] = std::move(content);
}

std::optional<std::string> UpdateDownloads::find(const std::string& name) const {
  const std::lock_guard lock(mutex_);
  const auto it = files_.find(name);
  if (it == files_.end()) return std::nullopt;
  return it->second;
}

void install_update_routes(httplib::Server& server, UpdateDownloads& downloads,
                           TestControls& controls) {
  server.Get(R"(/downloads/shell/([^/]+))",
             [&downloads, &controls](const httplib::Request& req, httplib::Response& res) {
               // Answers are looked up by the whole request path, such as
               // "/downloads/shell/a.json", not by the file name. Each one serves a single
               // request, after which the stored file shows again.
               if (const auto canned = controls.take_answer(req.path)) {
                 res.status = canned->status;
                 if (!canned->location.empty()) res.set_header("Location", canned->location);
                 res.set_content(canned->body, canned->content_type.c_str());
                 return;
               }
               // The pattern's group matches one path segment, so the name never holds a slash.
               const std::string name = req.matches[1].str();
               const auto file = downloads.find(name);
               if (!file) {
                 res.status = 404;
                 return;
               }
               res.set_content(*file, name.ends_with(".json") ? "application/json"
                                                              : "application/octet-stream");
             });
  server.Post(R"(/__control/downloads/([^/]+))",
              [&downloads](const httplib::Request& req, httplib::Response& res) {
                downloads.store(req.matches[1].str(), req.body);
                res.status = 204;
              });
}

}  // namespace qv::demo

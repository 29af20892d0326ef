#include "updates/update_check.h"

#include <memory>

#include "core/config.h"
#include "core/worker_pool.h"
#include "platform/platform.h"
#include "updates/minisign.h"

namespace qv {
namespace {

using Done = std::function<void(UpdateInfo)>;

UpdateInfo failed(std::string error) {
  UpdateInfo info;
  info.error = std::move(error);
  return info;
}

void show_banner(const std::string& version) {
  platform::evaluate_in_window(std::string(main_window_label), banner_call(version));
}

// Runs on a worker: verifying hashes the whole package and installing syncs it to disk.
void verify_and_install(const minisign::PublicKey& key, const minisign::Signature& signature,
                        const std::filesystem::path& package, const std::filesystem::path& program,
                        UpdateInfo info, const Done& done) {
  auto problem = minisign::verify_file(key, signature, package);
  if (!problem) problem = platform::updates::install_package(package, program);
  if (problem) {
    std::error_code ignored;
    std::filesystem::remove(package, ignored);
    info.error = *problem;
    return done(info);
  }
  platform::updates::restart_as(program, std::string(main_window_label));
}

void install_release(const Release& release, const minisign::PublicKey& key, UpdateInfo info,
                     Done done) {
  auto signature = minisign::parse_signature_file(release.signature);
  if (auto* error = std::get_if<std::string>(&signature)) {
    info.error = *error;
    return done(info);
  }
  const auto program = platform::updates::program_file();
  if (!program) {
    info.error = "не вдалося визначити файл програми, яку треба оновити";
    return done(info);
  }
  platform::updates::download_package(
      release.package_url, *program,
      [key, signature = std::get<minisign::Signature>(signature), program = *program,
       info = std::move(info),
       done = std::move(done)](std::filesystem::path package, std::string error) mutable {
        if (!error.empty()) {
          info.error = std::move(error);
          return done(info);
        }
        background_workers().post(
            [=] { verify_and_install(key, signature, package, program, info, done); });
      });
}

struct Watch {
  WatchActions actions;
  WatchTiming timing;
  std::string last_announced;  // the run's only memory of what it told the user
};

// Pending callbacks own the watch, so it lives as long as the rounds go on.
void watch_round(const std::shared_ptr<Watch>& watch) {
  watch->actions.check([watch](const UpdateInfo& outcome) {
    if (outcome.available && outcome.version != watch->last_announced) {
      watch->last_announced = outcome.version;
      watch->actions.notify(watch_notice(outcome.version));
      watch->actions.call_page(banner_call(outcome.version));
    }
    watch->actions.wait(watch->timing.pause, [watch] { watch_round(watch); });
  });
}

}  // namespace

ManifestCheck check_manifest(std::string_view manifest, const Semver& running) {
  auto release = read_manifest(manifest, this_platform);
  if (auto* error = std::get_if<std::string>(&release)) return {failed(*error), std::nullopt};
  Release& announced = std::get<Release>(release);
  if (compare_semver(announced.version, running) <= 0) return {};
  UpdateInfo info{.available = true,
                  .version = format_semver(announced.version),
                  .notes = announced.notes,
                  .error = ""};
  return {std::move(info), std::move(announced)};
}

void run_update_check(bool install, Done done) {
  const Config& cfg = config();
  auto key = minisign::parse_configured_key(cfg.updater.public_key);
  if (auto* error = std::get_if<std::string>(&key)) return done(failed(*error));
  const auto running = parse_semver(cfg.identity.version);
  if (!running || cfg.updater.endpoints.empty())
    return done(failed("оновлювач програми налаштовано неправильно"));
  platform::updates::fetch_document(
      cfg.updater.endpoints.front(), manifest_size_limit,
      [install, running = *running, key = std::get<minisign::PublicKey>(key),
       done = std::move(done)](std::string body, std::string error) {
        if (!error.empty()) return done(failed(std::move(error)));
        ManifestCheck check = check_manifest(body, running);
        if (!install || !check.release) return done(check.info);
        install_release(*check.release, key, std::move(check.info), done);
      });
}

void check_from_tray() {
  run_update_check(false, [](const UpdateInfo& outcome) {
    const Notice notice = tray_notice(outcome, config().identity.version);
    if (outcome.available) show_banner(outcome.version);
    platform::present_window(std::string(main_window_label));
    platform::show_notification(notice.title, notice.body);
  });
}

void update_watch(WatchActions actions, WatchTiming timing) {
  auto watch = std::make_shared<Watch>(Watch{std::move(actions), timing, ""});
  watch->actions.wait(timing.first_check, [watch] { watch_round(watch); });
}

void start_update_watch() {
  update_watch({
      .wait = [](std::chrono::seconds delay,
                 std::function<void()> then) { platform::run_later(delay, std::move(then)); },
      .check =
          [](std::function<void(UpdateInfo)> done) { run_update_check(false, std::move(done)); },
      .notify =
          [](const Notice& notice) { platform::show_notification(notice.title, notice.body); },
      .call_page =
          [](const std::string& script) {
            platform::evaluate_in_window(std::string(main_window_label), script);
          },
  });
}

}  // namespace qv

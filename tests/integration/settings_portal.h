// The desktop's settings portal for tests: owns org.freedesktop.portal.Desktop on the session
// bus and publishes the appearance colour scheme, as current portals or as portals before
// ReadOne do, announcing each change.
#pragma once

#include <cstdint>
#include <memory>

namespace qv::test {

enum class ColorScheme : std::uint32_t { NoPreference = 0, PreferDark = 1, PreferLight = 2 };

class SettingsPortal {
 public:
  enum class Version { Current, BeforeReadOne };

  explicit SettingsPortal(ColorScheme scheme, Version version = Version::Current);
  ~SettingsPortal();
  SettingsPortal(const SettingsPortal&) = delete;
  SettingsPortal& operator=(const SettingsPortal&) = delete;

  // The desktop switches: the new value is read from now on and SettingChanged announces it.
  void set(ColorScheme scheme);
  // A slow portal: from now on reads are answered only by answer_held().
  void hold_replies();
  void answer_held();
  // How many reads of the colour scheme it has answered.
  int reads() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace qv::test

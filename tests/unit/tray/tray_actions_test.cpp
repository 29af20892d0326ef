#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "core/config.h"
#include "fake_platform.h"
#include "tray/tray.h"

namespace qv {
namespace {

using test::PlatformCall;
using Calls = std::vector<PlatformCall>;

const std::string main_label(main_window_label);

// The program's own actions, counted.
struct Actions {
  int quits = 0;
  int checks = 0;
  int icons_shown = 0;
  // The handlers hold a pointer to this object, so it has to outlive them and must not be copied
  // or moved in their place.
  TrayActions tray_actions() {
    return {.quit = [this] { ++quits; },
            .check_updates = [this] { ++checks; },
            .icon_shown = [this] { ++icons_shown; }};
  }
};

class Tray : public test::PlatformTest {
 protected:
  Actions counted;
  // Declared after counted, because members are initialised in that order and the handlers point
  // into it.
  const TrayActions actions = counted.tray_actions();
};

// Returns a pointer into the menu of the given spec, valid only while that spec lives and its menu
// is unchanged, or nullptr when no item has the id.
const platform::TrayMenuEntry* entry(const platform::TraySpec& spec, const std::string& id) {
  for (const auto& item : spec.menu)
    if (item.id == id) return &item;
  return nullptr;
}

TEST_F(Tray, TheMenuShowsWhetherTheProgramStartsAtLogIn) {
  const struct {
    // What the platform answers about autostart; nullopt is a state that could not be found out
    // and shows as unchecked.
    std::optional<bool> enabled;
    bool checked;
  } cases[] = {{true, true}, {false, false}, {std::nullopt, false}};
  for (const auto& c : cases) {
    test::reset_fake_platform();
    fake.autostart_enabled = c.enabled;
    ASSERT_EQ(build_tray(actions), std::nullopt);
    // An ASSERT, since the next line dereferences the spec.
    ASSERT_TRUE(fake.tray);
    const auto* autostart = entry(*fake.tray, "autostart");
    ASSERT_TRUE(autostart);
    EXPECT_EQ(autostart->kind, platform::TrayMenuEntry::Kind::CheckItem);
    EXPECT_EQ(autostart->checked, c.checked) << c.enabled.value_or(false);
  }
}

TEST_F(Tray, TheIconCarriesTheProgramsNameAndItsImage) {
  ASSERT_EQ(build_tray(actions), std::nullopt);
  ASSERT_TRUE(fake.tray);
  EXPECT_EQ(fake.tray->tooltip, config().identity.display_name);
  // These are the first bytes of every PNG file. The escape ends before the P, which is no
  // hexadecimal digit.
  EXPECT_TRUE(fake.tray->icon_png.starts_with("\x89PNG"));
  // The check mark also needs the autostart state, but asking for it is not among the actions
  // compared here.
  EXPECT_EQ(fake.actions(), (Calls{{"create_tray", {"tray"}}}));
}

TEST_F(Tray, AnIconThatCannotBeBuiltIsTheSetupsError) {
  fake.tray_error = "no icon";
  // The platform's error comes back unchanged; nullopt would mean that the icon was built.
  EXPECT_EQ(build_tray(actions), "no icon");
}

// The handlers given to the platform reach the program's actions and the window.
TEST_F(Tray, TheIconsHandlersAreTheTraysOwn) {
  ASSERT_EQ(build_tray(actions), std::nullopt);
  const platform::TraySpec spec = *fake.tray;
  spec.on_menu("quit");
  spec.on_menu("update");
  spec.on_shown();
  EXPECT_EQ(counted.quits, 1);
  EXPECT_EQ(counted.checks, 1);
  EXPECT_EQ(counted.icons_shown, 1);

  // Clears what was recorded so far, so that only the click's own call is compared.
  fake.calls.clear();
  fake.window_visible = false;
  spec.on_activate();
  EXPECT_EQ(fake.actions(), (Calls{{"present_window", {main_label}}}));
}

TEST_F(Tray, EachMenuItemActsOnTheWindowOrTheProgram) {
  // The word is appended directly, so this relies on the base address ending in a slash.
  const std::string funnel = service_base_url().href() + "funnel";
  // The order within a row matters: "funnel" loads its page before the window is presented, while
  // "monitor" presents first and then runs its script. That script tests that the function exists
  // before calling it, so a page without it does nothing. "reload" does not bring the window
  // forward, and an unknown id does nothing at all.
  const struct {
    const char* item;
    Calls calls;
    int quits, checks;
  } cases[] = {
      {"open", {{"present_window", {main_label}}}, 0, 0},
      {"funnel",
       {{"navigate_window", {main_label, funnel}}, {"present_window", {main_label}}},
       0,
       0},
      {"monitor",
       {{"present_window", {main_label}},
        {"evaluate_in_window", {main_label, "window.__qvRunMonitor&&window.__qvRunMonitor()"}}},
       0,
       0},
      {"reload", {{"evaluate_in_window", {main_label, "location.reload()"}}}, 0, 0},
      {"update", {}, 0, 1},
      {"quit", {}, 1, 0},
      {"no such item", {}, 0, 0},
  };
  for (const auto& c : cases) {
    test::reset_fake_platform();
    // A new object for each row, so the counts start at zero; those of the fixture would add up
    // over the rows.
    Actions program;
    handle_tray_menu(program.tray_actions(), c.item);
    EXPECT_EQ(fake.actions(), c.calls) << c.item;
    EXPECT_EQ(program.quits, c.quits) << c.item;
    EXPECT_EQ(program.checks, c.checks) << c.item;
  }
}

// The check mark shows what the desktop's autostart is after the change, not what was asked.
TEST_F(Tray, TheAutostartItemSwitchesAndShowsTheOutcome) {
  // Here enabled is the state before the click and changes says whether a change takes effect. In
  // "a change that fails" autostart is off, enabling is asked for, and the state read afterwards
  // is still off, so the mark is set to "false".
  const struct {
    const char* what;
    std::optional<bool> enabled;
    bool changes;
    Calls calls;
  } cases[] = {
      {"on",
       false,
       true,
       {{"autostart::enable", {}}, {"set_tray_item_checked", {"autostart", "true"}}}},
      {"off",
       true,
       true,
       {{"autostart::disable", {}}, {"set_tray_item_checked", {"autostart", "false"}}}},
      {"a change that fails",
       false,
       false,
       {{"autostart::enable", {}}, {"set_tray_item_checked", {"autostart", "false"}}}},
      // A query that fails counts as off, and the mark then shows what was asked.
      {"an unknown state",
       std::nullopt,
       false,
       {{"autostart::enable", {}}, {"set_tray_item_checked", {"autostart", "true"}}}},
  };
  for (const auto& c : cases) {
    test::reset_fake_platform();
    fake.autostart_enabled = c.enabled;
    fake.autostart_changes = c.changes;
    handle_tray_menu(actions, "autostart");
    EXPECT_EQ(fake.actions(), c.calls) << c.what;
  }
}

TEST_F(Tray, AClickShowsTheWindowUnlessTheUserIsLookingAtIt) {
  const struct {
    const char* what;
    // For visible, nullopt means that there is no window; for focused, that the platform cannot
    // tell.
    std::optional<bool> visible, focused;
    Calls calls;
  } cases[] = {
      {"no window", std::nullopt, std::nullopt, {}},
      {"hidden", false, false, {{"present_window", {main_label}}}},
      {"shown behind others", true, false, {{"present_window", {main_label}}}},
      {"focus unknown", true, std::nullopt, {{"present_window", {main_label}}}},
      // Not a close request: no notice that the program runs on in the background.
      {"in front", true, true, {{"hide_window", {main_label}}}},
  };
  for (const auto& c : cases) {
    test::reset_fake_platform();
    fake.window_visible = c.visible;
    fake.window_focused = c.focused;
    handle_tray_click();
    EXPECT_EQ(fake.actions(), c.calls) << c.what;
  }
}

}  // namespace
}  // namespace qv

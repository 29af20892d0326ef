// The program's own widgets as assistive technologies read them from the accessibility bus:
// what its pop-up menu offers, what its find bar says. The pages' content is left out.
#pragma once

#include <map>
#include <string>
#include <vector>

namespace qv::test {

// What a program started with these environment entries needs to publish its widgets.
std::map<std::string, std::string> accessible_environment();

struct UiElement {
  std::string role;  // as the bus names roles: "menu item", "label", "text", "push button"...
  std::string name;
  bool focused = false;
  std::string text;  // what a text field holds
  bool operator==(const UiElement&) const = default;
};

class AccessibleUi {
 public:
  explicit AccessibleUi(std::string application);
  // The elements the program shows now, in the order of its widget tree.
  std::vector<UiElement> showing() const;
  // The items of the open pop-up menu, separators as "—"; empty while none is open.
  std::vector<std::string> menu_items() const;
  // Activates the showing element with this role and name, as a click does: a menu item, a
  // button. False when there is none.
  bool activate(const std::string& role, const std::string& name) const;
  bool choose(const std::string& menu_item) const { return activate("menu item", menu_item); }

 private:
  std::string application_;
};

}  // namespace qv::test

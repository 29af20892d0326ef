#include "window/hidden_start.h"

namespace qv {

HiddenStartStep when_grace_ends(HiddenStart& stage, bool tray_icon_shown) {
  if (stage != HiddenStart::Waiting) return HiddenStartStep::None;
  stage = tray_icon_shown ? HiddenStart::Settled : HiddenStart::Minimized;
  return tray_icon_shown ? HiddenStartStep::None : HiddenStartStep::ShowMinimized;
}

HiddenStartStep when_tray_icon_shown(HiddenStart& stage, bool window_untouched) {
  // A host that comes and goes before the grace ends leaves the decision to its end.
  if (stage != HiddenStart::Minimized) return HiddenStartStep::None;
  stage = HiddenStart::Settled;
  return window_untouched ? HiddenStartStep::Hide : HiddenStartStep::None;
}

}  // namespace qv

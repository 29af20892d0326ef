// The engine's renderer on machines without a GPU.
#include <unistd.h>

#include "platform/gtk/engine/engine.h"
#include "platform/gtk/engine/renderer.h"

namespace qv::platform::internal {

bool has_usable_render_node(const std::filesystem::path& dri_folder) {
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator(dri_folder, error)) {
    const bool render_node = entry.path().filename().string().starts_with("renderD");
    if (render_node && access(entry.path().c_str(), R_OK | W_OK) == 0) return true;
  }
  return false;
}

void choose_renderer() {
  if (has_usable_render_node("/dev/dri")) return;
  // Without a GPU the engine's DMA-BUF renderer composites every frame through software GL:
  // the first frame came seconds after the page had loaded and the web process held twice the
  // memory. Its fallback paints in shared memory at once. A choice the user made stays.
  set_for_this_program("WEBKIT_DISABLE_DMABUF_RENDERER", "1");
  // That fallback needs no GL in this process, yet GDK sets up GLX and the engine an EGL display
  // only to ask it which device renders: each loads the software GL driver, with LLVM, about
  // 10 MiB written and 15 ms of CPU. A device named here spares the engine's question; pages,
  // WebGL included, still draw with the shared-memory renderer.
  set_for_this_program("GDK_GL", "disable");
  set_for_this_program("WEBKIT_WEB_RENDER_DEVICE_FILE", "/dev/null");
}

}  // namespace qv::platform::internal

#include <gtk/gtk.h>
#include <kq_desktop_client/app.h>
#include <kq_desktop_client/paths.h>
#include <kq_log/log.h>
#include <kq_menubar/launch.h>
#include <kq_menubar/ui/app.h>
#include <kq_menubar/ui/tray_hooks.h>
#include <kq_menubar/window.h>
#include <kq_platform/executor_source.h>
#include <kq_platform/status_item_linux.h>
#include <kq_platform/tray_icon.h>
#include <kq_platform/window_linux.h>
#include <kq_runtime/executor.h>
#include <kq_runtime/reactive.h>
#include <kq_web/render.h>
#include <kq_web/web_host_webkit.h>

#include <cstdlib>
#include <functional>
#include <memory>
#include <string>

namespace kq_menubar::launch {

using ui::tray_hooks::StatusItem;
using ui::tray_hooks::StatusItemMaker;

StatusItemMaker status_notifier_item(std::function<void()> settled) {
  return {[settled = std::move(settled)]() -> kq_core::Result<StatusItem, std::string> {
    namespace linux_item = kq_platform::status_item_linux;
    auto item = linux_item::LinuxStatusItem::create(
        {std::string(kq_desktop_client::app::kIdentifier),
         std::string(kq_platform::tray_icon::symbolic_svg()), std::string()});
    if (!item.ok()) return kq_core::Err(std::string(linux_item::display(item.error())));
    if (settled) item.value()->when_settled(settled);
    return StatusItem(std::move(item).value());
  }};
}

int run(Startup startup) {
  // Placing the window under the tray icon needs X11; a Wayland session offers it via XWayland.
  gdk_set_allowed_backends("x11");
  if (gtk_init_check(nullptr, nullptr) == FALSE) {
    const char* display = std::getenv("DISPLAY");
    KQ_LOG_ERROR(kTarget, "cannot open the display: the window needs an X11 display",
                 kq_log::text("display", display != nullptr ? display : ""));
    return 1;
  }

  // Declared so that they go in the reverse order: the renderer before the window and the web
  // view it pushes to, the runtime before the executor its tasks run on.
  kq_runtime::executor::Executor executor;
  kq_platform::executor_source::ExecutorSource source(executor);
  kq_runtime::reactive::Runtime runtime(executor);
  std::unique_ptr<kq_web::web_host::WebKitHost> host;
  auto window = std::make_shared<kq_platform::window_linux::GtkWindowPort>(
      kq_platform::window::WindowSettings{startup.lang.lookup("client-app-name"), 380, 560},
      nullptr);
  kq_web::render::Renderer renderer(runtime);
  window->set_visibility_handler([&renderer](bool visible) { renderer.set_visible(visible); });

  // The web view is made once: at once when the window is to show at start; otherwise when the
  // tray icon has registered (or cannot) and the panel has read it, or else after
  // `kWebViewAtLatest`.
  struct {
    guint at_latest = 0;
    std::function<void()> make;
  } web_view;
  web_view.make = [&] {
    if (web_view.at_latest != 0) g_source_remove(web_view.at_latest);
    web_view.at_latest = 0;
    if (host) return;
    host = std::make_unique<kq_web::web_host::WebKitHost>();
    window->set_content(host->widget());
    renderer.attach(*host);
    KQ_LOG_DEBUG(kTarget, "web view created");
  };
  web_view.at_latest = g_timeout_add_once(
      static_cast<guint>(kWebViewAtLatest.count()),
      [](gpointer data) {
        auto& view = *static_cast<decltype(web_view)*>(data);
        view.at_latest = 0;  // this source ends with the call
        view.make();
      },
      &web_view);
  if (startup.show_window) web_view.make();

  KQ_LOG_INFO(kTarget, "starting menubar app",
              kq_log::display("settings", kq_desktop_client::paths::display(startup.store.path())));
  runtime.root().provide(std::move(startup));
  runtime.root().provide(Window(window));
  runtime.root().provide(status_notifier_item([&web_view] { web_view.make(); }));
  renderer.mount(ui::App);
  gtk_main();
  return 0;
}

}  // namespace kq_menubar::launch

#include <gtk/gtk.h>
#include <kq_desktop_client/paths.h>
#include <kq_log/log.h>
#include <kq_menubar/launch.h>
#include <kq_menubar/ui/app.h>
#include <kq_menubar/window.h>
#include <kq_platform/executor_source.h>
#include <kq_platform/window_linux.h>
#include <kq_runtime/executor.h>
#include <kq_runtime/reactive.h>
#include <kq_web/render.h>
#include <kq_web/web_host_webkit.h>

#include <cstdlib>
#include <memory>

namespace kq_menubar::launch {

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
  kq_web::web_host::WebKitHost host;
  auto window = std::make_shared<kq_platform::window_linux::GtkWindowPort>(
      kq_platform::window::WindowSettings{startup.lang.lookup("client-app-name"), 380, 560},
      host.widget());
  kq_web::render::Renderer renderer(runtime, host);
  window->set_visibility_handler([&renderer](bool visible) { renderer.set_visible(visible); });

  KQ_LOG_INFO(kTarget, "starting menubar app",
              kq_log::display("settings", kq_desktop_client::paths::display(startup.store.path())));
  runtime.root().provide(std::move(startup));
  runtime.root().provide(Window(window));
  renderer.mount(ui::App);
  gtk_main();
  return 0;
}

}  // namespace kq_menubar::launch

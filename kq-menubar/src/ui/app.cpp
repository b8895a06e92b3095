#include <kq_menubar/startup.h>
#include <kq_menubar/ui/app.h>
#include <kq_runtime/reactive.h>

namespace kq_menubar::ui {

namespace rx = kq_runtime::reactive;
using kq_web::html::Element;

kq_web::html::NodePtr App(const kq_web::component::NoProps&) {
  const Startup& startup = rx::use_context<Startup>();
  return Element("div").text(startup.lang.lookup("client-app-name")).build();
}

}  // namespace kq_menubar::ui

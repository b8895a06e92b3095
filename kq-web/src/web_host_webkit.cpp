#include <kq_log/log.h>
#include <kq_web/page_assets.h>
#include <kq_web/web_host_webkit.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>

namespace kq_web::web_host {

void prepare_environment() {
  // WebKit draws overlay scrollbars in the page unless GTK_OVERLAY_SCROLLING is "0", and those
  // keep the page redrawing for ever once any box of it can scroll (measured under Xvfb: a still
  // page costs 10-15 % of a core instead of nothing). Classic scrollbars do not. The web process
  // inherits the variable; a value set by the user is kept.
  ::setenv("GTK_OVERLAY_SCROLLING", "0", 0);
  // WebKit's own allocator (libpas) keeps a scavenger returning freed pages to the system and
  // taking them back, which with a page that changes every second cost the web process more than
  // the change itself (measured: visible window, all processes 2.5 % of a core with it, 1.6 %
  // with the system's malloc). "Malloc" set to "1" makes WebKit use the system's malloc.
  ::setenv("Malloc", "1", 0);
  // The script engine's collector marks with one helper thread per core, and each collection
  // wakes them all (about 150 wake-ups a second with the window open); the page's heap is small
  // enough for one marker (measured: web process 1.0 % of a core with them all, 0.8 % with one).
  ::setenv("JSC_numberOfGCMarkers", "1", 0);
}

namespace {

constexpr std::string_view kTarget = "kq_web::web_host_webkit";
constexpr const char* kMessageHandler = "kq";

// Every host of the process shares one ephemeral context (no storage on disk), where the scheme
// is registered once.
void serve_asset(WebKitURISchemeRequest* request, gpointer) {
  const std::string_view uri = webkit_uri_scheme_request_get_uri(request);
  const char* path = webkit_uri_scheme_request_get_path(request);
  std::optional<page_assets::Asset> asset;
  if (uri.starts_with(std::string(page_assets::kOrigin) + "/") && path != nullptr) {
    asset = page_assets::find(path);
  }
  if (!asset) {
    KQ_LOG_WARN(kTarget, "page asset not found", kq_log::text("uri", uri));
    GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "not found");
    webkit_uri_scheme_request_finish_error(request, error);
    g_error_free(error);
    return;
  }
  // The bytes are static: the stream reads them in place.
  GInputStream* stream = g_memory_input_stream_new_from_data(
      asset->bytes.data(), static_cast<gssize>(asset->bytes.size()), nullptr);
  WebKitURISchemeResponse* response =
      webkit_uri_scheme_response_new(stream, static_cast<gint64>(asset->bytes.size()));
  const std::string content_type(asset->content_type);
  webkit_uri_scheme_response_set_content_type(response, content_type.c_str());
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  const std::string csp(page_assets::kContentSecurityPolicy);
  soup_message_headers_append(headers, "Content-Security-Policy", csp.c_str());
  soup_message_headers_append(headers, "Content-Type", content_type.c_str());
  webkit_uri_scheme_response_set_http_headers(response, headers);  // takes the headers
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
  g_object_unref(stream);
}

// Loading the page again after its web process ended: at once, unless it ended within kSteadyUp of
// the last such load, then after a pause doubling from kFirstPause up to kLongestPause.
constexpr std::chrono::milliseconds kFirstPause = std::chrono::seconds(1);
constexpr std::chrono::milliseconds kLongestPause = std::chrono::minutes(5);
constexpr std::chrono::milliseconds kSteadyUp = std::chrono::minutes(1);

// How often the web process looks at its own memory.
constexpr double kMemoryPollSeconds = 300;

WebKitWebContext* shared_context() {
  static WebKitWebContext* context = [] {
    // The web process measures its own memory (a read of its page tables) every 30 s by default,
    // most of what it does while the window is hidden; one small page needs it seldom.
    WebKitMemoryPressureSettings* pressure = webkit_memory_pressure_settings_new();
    webkit_memory_pressure_settings_set_poll_interval(pressure, kMemoryPollSeconds);
    WebKitWebsiteDataManager* data = webkit_website_data_manager_new_ephemeral();
    auto* c = WEBKIT_WEB_CONTEXT(g_object_new(WEBKIT_TYPE_WEB_CONTEXT, "website-data-manager", data,
                                              "memory-pressure-settings", pressure, nullptr));
    g_object_unref(data);
    webkit_memory_pressure_settings_free(pressure);
    webkit_web_context_set_cache_model(c, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
    const std::string scheme(page_assets::kScheme);
    webkit_web_context_register_uri_scheme(c, scheme.c_str(), serve_asset, nullptr, nullptr);
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(c);
    webkit_security_manager_register_uri_scheme_as_secure(security, scheme.c_str());
    return c;
  }();
  return context;
}

// The text as it may go into the page: invalid UTF-8 repaired.
std::string valid_utf8(std::string_view text) {
  if (g_utf8_validate(text.data(), static_cast<gssize>(text.size()), nullptr)) {
    return std::string(text);
  }
  char* repaired = g_utf8_make_valid(text.data(), static_cast<gssize>(text.size()));
  std::string out = repaired;
  g_free(repaired);
  return out;
}

// The length of valid UTF-8 in UTF-16 units, as the page's script counts it.
size_t utf16_length(std::string_view utf8) {
  size_t units = 0;
  for (const char c : utf8) {
    const auto byte = static_cast<unsigned char>(c);
    if ((byte & 0xC0) != 0x80) units += byte >= 0xF0 ? 2 : 1;
  }
  return units;
}

// The string value of a property of a page message, or nullopt when it is not a string.
std::optional<std::string> string_property(JSCValue* object, const char* name) {
  JSCValue* value = jsc_value_object_get_property(object, name);
  std::optional<std::string> out;
  if (value != nullptr && jsc_value_is_string(value)) {
    char* text = jsc_value_to_string(value);
    out = text;
    g_free(text);
  }
  if (value != nullptr) g_object_unref(value);
  return out;
}

std::optional<uint64_t> sequence_property(JSCValue* object, const char* name) {
  JSCValue* value = jsc_value_object_get_property(object, name);
  std::optional<uint64_t> out;
  if (value != nullptr && jsc_value_is_number(value)) {
    const double number = jsc_value_to_double(value);
    // Exact integers up to 2^53 only; anything else is not a sequence number the host sent.
    if (std::isfinite(number) && number >= 0 && number <= 9007199254740992.0 &&
        number == std::floor(number)) {
      out = static_cast<uint64_t>(number);
    }
  }
  if (value != nullptr) g_object_unref(value);
  return out;
}

}  // namespace

struct WebKitHost::Impl {
  Restarts restarts;
  // Ends of the web process in a row, each within kSteadyUp of the load that followed the one
  // before; when that load was made; the GLib timeout of a load waiting for its pause.
  int ended_in_a_row = 0;
  std::optional<kq_runtime::clock::SteadyTime> reloaded_at;
  guint reload_source = 0;
  // Held by the closures handed to an injected `schedule`, which may outlive the host.
  std::shared_ptr<Impl*> self_ref;

  WebKitWebView* view = nullptr;
  WebKitUserContentManager* content = nullptr;
  GCancellable* cancellable = nullptr;
  EventHandler handler;
  bool loaded = false;
  uint64_t applied = 0;
  // The rendering waiting for the view to be mapped or the page to load.
  std::optional<Rendering> pending;
  // The rendering the page shows, applied again should the page load anew.
  std::optional<Rendering> last;

  // The sequence number of the rendering the page shows as far as the host knows (the page answers
  // a patch it could not apply with false); 0 when unknown or empty.
  uint64_t page_sequence = 0;

  // Whether the page has reported its first rendering painted (logged once, for start-up timing).
  bool painted = false;

  // Whether a script call is on its way to the page. Renderings pushed meanwhile wait in `pending`,
  // each replacing the one before, so a burst costs one call for its newest rendering, not one
  // queued in the web process per push.
  bool in_flight = false;

  // One script call in flight; owned by its completion callback.
  struct Call {
    Impl* impl;
    uint64_t sequence;
    bool patch;
  };

  static GVariant* string_value(const std::string& text) {
    const std::string valid = valid_utf8(text);
    return g_variant_new_take_string(g_strndup(valid.data(), valid.size()));
  }

  void flush() {
    if (!pending || in_flight || !loaded || !gtk_widget_get_mapped(GTK_WIDGET(view))) return;
    // The markup goes in as an argument, not inside the script's text: the script stays the same
    // for every rendering (compiled once), and nothing in the markup can end or break it.
    GVariantDict arguments;
    g_variant_dict_init(&arguments, nullptr);
    g_variant_dict_insert_value(&arguments, "seq",
                                g_variant_new_double(static_cast<double>(pending->sequence)));
    std::string_view script = "kqApply(html, seq)";
    // Patches only on top of the rendering they were made against.
    const bool patch =
        pending->base != 0 && pending->base == page_sequence && !pending->patches.empty();
    if (patch) {
      script = "return kqPatch(patches, seq, base)";
      // One string (the script call takes no arrays): per patch the number of steps, the steps,
      // the tag and the markup, each as its length in UTF-16 units, ':', and the text.
      std::string flat;
      auto field = [&flat](std::string_view text) {
        std::string valid = valid_utf8(text);
        flat += std::to_string(utf16_length(valid));
        flat += ':';
        flat += valid;
      };
      for (const diff::Patch& p : pending->patches) {
        field(std::to_string(p.path.size()));
        for (const std::string& step : p.path) field(step);
        field(p.tag);
        field(p.html);
      }
      g_variant_dict_insert_value(&arguments, "patches",
                                  g_variant_new_take_string(g_strndup(flat.data(), flat.size())));
      g_variant_dict_insert_value(&arguments, "base",
                                  g_variant_new_double(static_cast<double>(pending->base)));
    } else {
      // The only place the whole markup is needed: made here, once per rendering.
      g_variant_dict_insert_value(&arguments, "html", string_value(pending->html.str()));
    }
    // The call takes no reference of its own to the arguments: the floating one is sunk here and
    // dropped once the call has copied them.
    GVariant* parameters = g_variant_ref_sink(g_variant_dict_end(&arguments));
    webkit_web_view_call_async_javascript_function(
        view, script.data(), static_cast<gssize>(script.size()), parameters, nullptr, nullptr,
        cancellable, on_applied, new Call{this, pending->sequence, patch});
    g_variant_unref(parameters);
    in_flight = true;
    applied = pending->sequence;
    page_sequence = pending->sequence;
    last = std::move(pending);
    pending.reset();
  }

  static void on_applied(GObject* source, GAsyncResult* result, gpointer data) {
    std::unique_ptr<Call> call(static_cast<Call*>(data));
    GError* error = nullptr;
    JSCValue* value = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(source),
                                                                            result, &error);
    // A patch answers false when the page showed another rendering or lacked an element; one that
    // failed may have left the page half patched.
    bool refused = value != nullptr && jsc_value_is_boolean(value) && !jsc_value_to_boolean(value);
    if (value != nullptr) g_object_unref(value);
    if (error != nullptr) {
      const bool cancelled = g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED);
      if (!cancelled) {
        KQ_LOG_ERROR(kTarget, "rendering not applied", kq_log::text("error", error->message));
      }
      g_error_free(error);
      if (cancelled) return;  // the host is gone
      refused = true;
    }
    Impl* self = call->impl;
    self->in_flight = false;
    if (call->patch && refused && self->page_sequence == call->sequence) {
      KQ_LOG_DEBUG(kTarget, "patch refused, sending the whole rendering",
                   kq_log::number("sequence", call->sequence));
      self->page_sequence = 0;
      if (!self->pending) self->pending = self->last;
    }
    self->flush();
  }

  static void on_map(GtkWidget*, gpointer self) { static_cast<Impl*>(self)->flush(); }

  static void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
    auto* self = static_cast<Impl*>(data);
    if (event == WEBKIT_LOAD_STARTED) {
      // A page loaded anew (after a reload or a crash of the web process) starts empty.
      self->loaded = false;
      self->page_sequence = 0;
      if (!self->pending && self->last) self->pending = self->last;
    }
    if (event != WEBKIT_LOAD_FINISHED) return;
    self->loaded = true;
    self->flush();
  }

  static void on_process_terminated(WebKitWebView*, WebKitWebProcessTerminationReason reason,
                                    gpointer data) {
    auto* self = static_cast<Impl*>(data);
    self->loaded = false;
    self->page_sequence = 0;
    const auto now = self->restarts.clock->steady_now();
    if (!self->reloaded_at || now - *self->reloaded_at >= kSteadyUp) self->ended_in_a_row = 0;
    const int in_a_row = self->ended_in_a_row++;
    if (in_a_row == 0) {
      KQ_LOG_ERROR(kTarget, "web process ended, loading the page again",
                   kq_log::number("reason", static_cast<int>(reason)));
      self->reload();
      return;
    }
    const std::chrono::milliseconds pause =
        in_a_row > 16 ? kLongestPause
                      : std::min(kFirstPause * (int64_t{1} << (in_a_row - 1)), kLongestPause);
    KQ_LOG_WARN(kTarget, "web process ended again, loading the page after a pause",
                kq_log::number("reason", static_cast<int>(reason)),
                kq_log::number("pause_ms", pause.count()),
                kq_log::number("in_a_row", in_a_row + 1));
    if (self->restarts.schedule) {
      std::weak_ptr<Impl*> weak = self->self_ref;
      self->restarts.schedule(pause, [weak] {
        if (auto alive = weak.lock()) (*alive)->reload();
      });
      return;
    }
    if (self->reload_source != 0) g_source_remove(self->reload_source);
    self->reload_source = g_timeout_add(
        static_cast<guint>(pause.count()),
        [](gpointer data) -> gboolean {
          auto* self = static_cast<Impl*>(data);
          self->reload_source = 0;
          self->reload();
          return G_SOURCE_REMOVE;
        },
        self);
  }

  void reload() {
    reloaded_at = restarts.clock->steady_now();
    const std::string index(page_assets::kIndexUrl);
    webkit_web_view_load_uri(view, index.c_str());
  }

  static gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                                   WebKitPolicyDecisionType type, gpointer) {
    switch (type) {
      case WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION: {
        WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(
            WEBKIT_NAVIGATION_POLICY_DECISION(decision));
        const std::string_view uri =
            webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
        if (uri == page_assets::kIndexUrl) return FALSE;
        KQ_LOG_INFO(kTarget, "navigation refused", kq_log::text("uri", uri));
        webkit_policy_decision_ignore(decision);
        return TRUE;
      }
      case WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION: {
        KQ_LOG_INFO(kTarget, "new window refused");
        webkit_policy_decision_ignore(decision);
        return TRUE;
      }
      case WEBKIT_POLICY_DECISION_TYPE_RESPONSE:
        break;
    }
    return FALSE;
  }

  static GtkWidget* on_create(WebKitWebView*, WebKitNavigationAction*, gpointer) {
    KQ_LOG_INFO(kTarget, "new window refused");
    return nullptr;
  }

  static gboolean on_context_menu(WebKitWebView*, WebKitContextMenu*, GdkEvent*,
                                  WebKitHitTestResult*, gpointer) {
    return TRUE;
  }

  static void on_message(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer data) {
    auto* self = static_cast<Impl*>(data);
    JSCValue* message = webkit_javascript_result_get_js_value(result);
    if (message == nullptr || !jsc_value_is_object(message)) {
      KQ_LOG_WARN(kTarget, "page message ignored");
      return;
    }
    const std::optional<std::string> kind = string_property(message, "kind");
    if (kind == "painted") {
      if (!self->painted) KQ_LOG_DEBUG(kTarget, "first paint of the page");
      self->painted = true;
      return;
    }
    const std::optional<html::Event> event =
        kind ? html::event_from_name(*kind) : std::optional<html::Event>();
    std::optional<std::string> id = string_property(message, "id");
    std::optional<std::string> value = string_property(message, "value");
    const std::optional<uint64_t> sequence = sequence_property(message, "seq");
    if (!event || !id || !value || !sequence) {
      KQ_LOG_WARN(kTarget, "page message ignored");
      return;
    }
    if (!self->handler) return;
    // A copy, so a handler that replaces itself does not destroy the running closure.
    EventHandler handler = self->handler;
    handler(PageEvent{*event, std::move(*id), std::move(*value), *sequence});
  }
};

WebKitHost::WebKitHost(Restarts restarts) : impl_(std::make_unique<Impl>()) {
  Impl* impl = impl_.get();
  impl->restarts = std::move(restarts);
  if (impl->restarts.clock == nullptr) impl->restarts.clock = &kq_runtime::clock::real_clock();
  impl->self_ref = std::make_shared<Impl*>(impl);
  impl->cancellable = g_cancellable_new();
  impl->content = webkit_user_content_manager_new();
  g_signal_connect(impl->content, "script-message-received::kq", G_CALLBACK(Impl::on_message),
                   impl);
  webkit_user_content_manager_register_script_message_handler(impl->content, kMessageHandler);

  WebKitSettings* settings = webkit_settings_new();
  webkit_settings_set_enable_developer_extras(settings, FALSE);
  webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
  webkit_settings_set_enable_page_cache(settings, FALSE);
  webkit_settings_set_enable_webgl(settings, FALSE);
  webkit_settings_set_enable_webaudio(settings, FALSE);
  webkit_settings_set_enable_media(settings, FALSE);
  // Without accelerated compositing the web process paints into shared memory: a small text
  // change then costs about half as much (measured under Xvfb with software GL, where compositing
  // keeps a pool of rasteriser threads busy) and the web process needs about 60 MB less.
  webkit_settings_set_hardware_acceleration_policy(settings,
                                                   WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);

  impl->view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", shared_context(),
                                            "user-content-manager", impl->content, "settings",
                                            settings, nullptr));
  g_object_unref(settings);
  g_object_ref_sink(impl->view);

  g_signal_connect(impl->view, "map", G_CALLBACK(Impl::on_map), impl);
  g_signal_connect(impl->view, "load-changed", G_CALLBACK(Impl::on_load_changed), impl);
  g_signal_connect(impl->view, "web-process-terminated", G_CALLBACK(Impl::on_process_terminated),
                   impl);
  g_signal_connect(impl->view, "decide-policy", G_CALLBACK(Impl::on_decide_policy), impl);
  g_signal_connect(impl->view, "create", G_CALLBACK(Impl::on_create), impl);
  g_signal_connect(impl->view, "context-menu", G_CALLBACK(Impl::on_context_menu), impl);

  const std::string index(page_assets::kIndexUrl);
  webkit_web_view_load_uri(impl->view, index.c_str());
}

WebKitHost::~WebKitHost() {
  Impl* impl = impl_.get();
  impl->self_ref.reset();
  if (impl->reload_source != 0) g_source_remove(impl->reload_source);
  g_cancellable_cancel(impl->cancellable);
  g_signal_handlers_disconnect_by_data(impl->view, impl);
  g_signal_handlers_disconnect_by_data(impl->content, impl);
  webkit_user_content_manager_unregister_script_message_handler(impl->content, kMessageHandler);
  gtk_widget_destroy(GTK_WIDGET(impl->view));
  g_object_unref(impl->view);
  g_object_unref(impl->content);
  g_object_unref(impl->cancellable);
}

GtkWidget* WebKitHost::widget() const {
  return GTK_WIDGET(impl_->view);
}

void WebKitHost::push(Rendering rendering) {
  impl_->pending = std::move(rendering);
  impl_->flush();
}

void WebKitHost::set_event_handler(EventHandler handler) {
  impl_->handler = std::move(handler);
}

bool WebKitHost::loaded() const {
  return impl_->loaded;
}

uint64_t WebKitHost::applied_sequence() const {
  return impl_->applied;
}

void WebKitHost::evaluate(std::string_view script,
                          std::function<void(std::optional<std::string>)> done) {
  using Done = std::function<void(std::optional<std::string>)>;
  auto* call = new Done(std::move(done));
  webkit_web_view_evaluate_javascript(
      impl_->view, script.data(), static_cast<gssize>(script.size()), nullptr, nullptr,
      impl_->cancellable,
      [](GObject* source, GAsyncResult* result, gpointer data) {
        std::unique_ptr<Done> call(static_cast<Done*>(data));
        GError* error = nullptr;
        JSCValue* value =
            webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(source), result, &error);
        std::optional<std::string> out;
        if (value != nullptr) {
          char* text = jsc_value_to_string(value);
          if (text != nullptr) out = text;
          g_free(text);
          g_object_unref(value);
        }
        const bool cancelled =
            error != nullptr && g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED);
        if (error != nullptr) g_error_free(error);
        if (!cancelled) (*call)(std::move(out));
      },
      call);
}

}  // namespace kq_web::web_host

// AppHost on GTK 3 + WebKitGTK 4.1: the only file of the shell that includes toolkit headers.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <memory>
#include <string>

#include "shell/platform/app_host.h"

namespace kelvra::platform {
namespace {

// Name of the page's message channel. It must match the detail "::kelvra" in the signal connected
// in Build.
constexpr char kMessageHandler[] = "kelvra";

template <typename T>
struct GObjectDeleter {
  // Deleter for GObjects whose reference this file owns; a null pointer is skipped.
  void operator()(T* p) const {
    if (p) g_object_unref(p);
  }
};
template <typename T>
using GPtr = std::unique_ptr<T, GObjectDeleter<T>>;

// substr clamps to the string's length, so a string shorter than the prefix compares a shorter
// slice and yields false; for example "kel" against "kelvra".
bool StartsWith(std::string_view s, std::string_view prefix) {
  return s.substr(0, prefix.size()) == prefix;
}

// A raw this pointer is given as user data to every GTK and WebKit signal below and to the scheme
// handler, so the host must outlive its window, view and context.
class GtkAppHost final : public AppHost {
 public:
  // config_ refers to the AppConfig that settings points at, so that object must outlive the host.
  GtkAppHost(const HostSettings& settings, HostCallbacks callbacks)
      : settings_(settings), config_(*settings.config), callbacks_(std::move(callbacks)) {}

  // Destroying the window also destroys the view. The destroy handler clears window_, so a window
  // that is already gone is not destroyed twice.
  ~GtkAppHost() override {
    if (window_) gtk_widget_destroy(window_);
  }

  Status Build();
  void Run() override;
  void Quit() override;
  void EvaluateInPage(std::string script) override;
  void PostToMainThread(std::function<void()> task) override;

 private:
  // A page of the app origin, and only such a page, may use the bridge.
  bool ShowsAppOrigin() const;
  bool IsAppAddress(std::string_view uri) const;
  WebKitWebView* CreateWebView(bool for_automation);
  void AttachWebView(WebKitWebView* view);

  static void OnSchemeRequest(WebKitURISchemeRequest* request, gpointer self);
  static gboolean OnPageMessage(WebKitUserContentManager*, JSCValue* value,
                                WebKitScriptMessageReply* reply, gpointer self);
  static gboolean OnDecidePolicy(WebKitWebView*, WebKitPolicyDecision* decision,
                                 WebKitPolicyDecisionType type, gpointer self);
  static GtkWidget* OnCreate(WebKitWebView*, WebKitNavigationAction* action, gpointer);
  static gboolean OnDragMotion(GtkWidget*, GdkDragContext* context, gint, gint, guint time,
                               gpointer);
  static gboolean OnDragDrop(GtkWidget* widget, GdkDragContext* context, gint, gint, guint time,
                             gpointer);
  static void OnDragDataReceived(GtkWidget* widget, GdkDragContext* context, gint, gint,
                                 GtkSelectionData* data, guint, guint time, gpointer self);
  static void OnAutomationStarted(WebKitWebContext*, WebKitAutomationSession* session,
                                  gpointer self);
  static WebKitWebView* OnAutomationCreateView(WebKitAutomationSession*, gpointer self);

  HostSettings settings_;
  const shell::AppConfig& config_;
  HostCallbacks callbacks_;
  // context_ and content_ are owned references; the window is a raw toplevel that the code
  // destroys explicitly.
  GPtr<WebKitWebContext> context_;
  GPtr<WebKitUserContentManager> content_;
  GtkWidget* window_ = nullptr;
  WebKitWebView* view_ = nullptr;  // owned by window_
  // Non-null only while Run is inside its loop, so Quit before or after Run does nothing.
  GMainLoop* loop_ = nullptr;
};

// The order matters: GTK first, then a context with the app's data folders, then the scheme and
// its security flags, then the bridge script and channel, and only then the window and view. Every
// view is created from this context and content manager, so they carry the scheme and the bridge.
Status GtkAppHost::Build() {
  if (!gtk_init_check(nullptr, nullptr)) {
    return Status::Unavailable("no display: the window system could not be opened");
  }
  // Gives per-app data and cache folders; with the default XDG folders and identifier
  // "kelvra-perfumes", the data folder is ~/.local/share/kelvra-perfumes.
  const std::string id(config_.identifier);
  g_autofree char* data_dir = g_build_filename(g_get_user_data_dir(), id.c_str(), nullptr);
  g_autofree char* cache_dir = g_build_filename(g_get_user_cache_dir(), id.c_str(), nullptr);
  // The GPtr releases only this function's reference when Build returns.
  GPtr<WebKitWebsiteDataManager> data(webkit_website_data_manager_new(
      "base-data-directory", data_dir, "base-cache-directory", cache_dir, nullptr));
  context_.reset(webkit_web_context_new_with_website_data_manager(data.get()));
  if (!context_) return Status::Internal("the web view context could not be created");

  const std::string scheme(config_.scheme.name);
  // The handler gets this host as data, with no destroy notify; the context is a member, so it
  // goes with the host.
  webkit_web_context_register_uri_scheme(context_.get(), scheme.c_str(), &OnSchemeRequest, this,
                                         nullptr);
  // Secure and CORS-enabled, but not local: a local scheme would refuse history.pushState.
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context_.get());
  webkit_security_manager_register_uri_scheme_as_secure(security, scheme.c_str());
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme.c_str());

  // One content manager is shared by every view this host creates, including one made for a
  // WebDriver session, so each gets the bridge script and the channel.
  content_.reset(webkit_user_content_manager_new());
  // Top frame only; the script itself checks that the page is the app's (allow-lists do not
  // match custom schemes).
  const std::string source(settings_.bridge_script);
  WebKitUserScript* script = webkit_user_script_new(
      source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
      WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(content_.get(), script);
  // Only this function's reference is dropped; the script stays added to the manager.
  webkit_user_script_unref(script);
  // A null world name registers the channel in the page's default script world, where the injected
  // bridge script runs.
  if (!webkit_user_content_manager_register_script_message_handler_with_reply(
          content_.get(), kMessageHandler, nullptr)) {
    return Status::Internal("the bridge's message channel could not be registered");
  }
  g_signal_connect(content_.get(), "script-message-with-reply-received::kelvra",
                   G_CALLBACK(&OnPageMessage), this);

  const shell::WindowConfig& w = config_.window;
  window_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window_), std::string(w.title).c_str());
  gtk_widget_set_name(window_, std::string(w.label).c_str());
  gtk_window_set_decorated(GTK_WINDOW(window_), w.decorated);
  gtk_window_set_keep_above(GTK_WINDOW(window_), w.always_on_top);
  gtk_window_set_skip_taskbar_hint(GTK_WINDOW(window_), w.skip_taskbar);
  gtk_window_set_position(GTK_WINDOW(window_), w.centered ? GTK_WIN_POS_CENTER : GTK_WIN_POS_NONE);
  // With resizing off, GTK sizes the window to its content: the size request fixes it.
  gtk_window_set_resizable(GTK_WINDOW(window_), w.resizable);
  // The doubles are truncated: 450.0 x 900.0 becomes 450 x 900.
  gtk_window_set_default_size(GTK_WINDOW(window_), static_cast<int>(w.width),
                              static_cast<int>(w.height));
  // The icon is used only at exactly 262144 bytes (256 x 256 x 4); any other size leaves the
  // toolkit's default icon. The pixbuf points at the span's bytes with no free function.
  if (settings_.icon_rgba.size() == 256u * 256u * 4u) {
    GPtr<GdkPixbuf> icon(gdk_pixbuf_new_from_data(settings_.icon_rgba.data(), GDK_COLORSPACE_RGB,
                                                  TRUE, 8, 256, 256, 256 * 4, nullptr, nullptr));
    gtk_window_set_icon(GTK_WINDOW(window_), icon.get());
  }
  // Runs however the window goes: page close, Run, or the destructor. It clears both pointers so
  // later calls see no window, and ends the loop if Run is waiting in it.
  g_signal_connect_swapped(window_, "destroy", G_CALLBACK(+[](GtkAppHost* self) {
                             self->window_ = nullptr;
                             self->view_ = nullptr;
                             if (self->loop_) g_main_loop_quit(self->loop_);
                           }),
                           this);

  // In automation builds Run still waits on the empty window, until the session supplies a view or
  // the window closes.
  if (config_.automation) {
    // The WebDriver session asks for the view; until then the window stays empty.
    webkit_web_context_set_automation_allowed(context_.get(), TRUE);
    g_signal_connect(context_.get(), "automation-started", G_CALLBACK(&OnAutomationStarted), this);
  } else {
    AttachWebView(CreateWebView(false));
  }
  // A window that is not visible is never shown; focused only takes effect for a visible window.
  if (w.visible) {
    gtk_widget_show_all(window_);
    if (w.focused) gtk_window_present(GTK_WINDOW(window_));
  }
  return Status::Ok();
}

// is-controlled-by-automation is set at construction, because WebKit takes it only then. The view
// is returned unparented, for AttachWebView.
WebKitWebView* GtkAppHost::CreateWebView(bool for_automation) {
  auto* view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context_.get(),
                                            "user-content-manager", content_.get(),
                                            "is-controlled-by-automation", for_automation,
                                            nullptr));
  WebKitSettings* settings = webkit_web_view_get_settings(view);
  // The inspector is available only in automation builds.
  webkit_settings_set_enable_developer_extras(settings, config_.automation);
  // One page lives in the window and is never gone back to. A page kept in the back-forward
  // cache keeps its IndexedDB connections, and a database upgrade it was running when it was
  // left would block every open of that database by the next page, for good.
  webkit_settings_set_enable_page_cache(settings, FALSE);
  if (config_.automation) {
    // Tests run under Xvfb, where GPU compositing only costs time and memory.
    webkit_settings_set_hardware_acceleration_policy(settings,
                                                     WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
  }
  // Pins the view at 450 x 900, which fixes a non-resizable window at that size.
  gtk_widget_set_size_request(GTK_WIDGET(view), static_cast<int>(config_.window.width),
                              static_cast<int>(config_.window.height));
  g_signal_connect(view, "decide-policy", G_CALLBACK(&OnDecidePolicy), this);
  // Quits the loop at the first finished load, matching what the bare benchmark measures.
  if (config_.exit_after_first_load) {
    g_signal_connect(view, "load-changed",
                     G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent event, GtkAppHost* self) {
                       if (event == WEBKIT_LOAD_FINISHED) self->Quit();
                     }),
                     this);
  }
  // Pages cannot open second views; see OnCreate.
  g_signal_connect(view, "create", G_CALLBACK(&OnCreate), this);
  // A page's window.close() destroys the whole window, which ends Run through the destroy handler.
  g_signal_connect(view, "close", G_CALLBACK(+[](WebKitWebView*, GtkAppHost* self) {
                     if (self->window_) gtk_widget_destroy(self->window_);
                   }),
                   this);
  // Without file_drop, no handler is connected and the web view handles every drag itself.
  if (config_.window.file_drop) {
    g_signal_connect(view, "drag-motion", G_CALLBACK(&OnDragMotion), this);
    g_signal_connect(view, "drag-drop", G_CALLBACK(&OnDragDrop), this);
    g_signal_connect(view, "drag-data-received", G_CALLBACK(&OnDragDataReceived), this);
  }
  return view;
}

void GtkAppHost::AttachWebView(WebKitWebView* view) {
  view_ = view;
  gtk_container_add(GTK_CONTAINER(window_), GTK_WIDGET(view));
  gtk_widget_show(GTK_WIDGET(view));
  gtk_widget_grab_focus(GTK_WIDGET(view));
  // The configured start document is "index.html", the scheme's default: open the root.
  webkit_web_view_load_uri(view, std::string(config_.scheme.root).c_str());
}

// If the window closed before Run, the loop is skipped. Afterwards the window is destroyed if it
// still exists, and pending events are drained.
void GtkAppHost::Run() {
  loop_ = g_main_loop_new(nullptr, FALSE);
  if (window_) g_main_loop_run(loop_);
  g_main_loop_unref(loop_);
  loop_ = nullptr;
  if (window_) gtk_widget_destroy(window_);
  // Let the web processes see the view go before the process ends.
  while (g_main_context_iteration(nullptr, FALSE)) {
  }
}

void GtkAppHost::Quit() {
  if (loop_) g_main_loop_quit(loop_);
}

// Dropped when there is no view yet or any more, or when the view shows a page outside the app
// root. No callback is passed, so results and errors are never seen.
void GtkAppHost::EvaluateInPage(std::string script) {
  if (!view_ || !ShowsAppOrigin()) return;
  webkit_web_view_evaluate_javascript(view_, script.c_str(), static_cast<gssize>(script.size()),
                                      nullptr, nullptr, nullptr, nullptr, nullptr);
}

// The heap copy belongs to the idle source: the destroy notify deletes it after the single run, or
// if the source is removed unrun. The source joins the default main context, which Run's loop
// iterates.
void GtkAppHost::PostToMainThread(std::function<void()> task) {
  auto* heap = new std::function<void()>(std::move(task));
  g_idle_add_full(
      G_PRIORITY_DEFAULT,
      +[](gpointer data) -> gboolean {
        (*static_cast<std::function<void()>*>(data))();
        return G_SOURCE_REMOVE;
      },
      heap, +[](gpointer data) { delete static_cast<std::function<void()>*>(data); });
}

bool GtkAppHost::IsAppAddress(std::string_view uri) const {
  std::string_view root = config_.scheme.root;
  return uri == root || StartsWith(uri, std::string(root) + "/");
}

// Uses the view's current address; a view that has loaded nothing gives null, which counts as not
// the app.
bool GtkAppHost::ShowsAppOrigin() const {
  const char* uri = view_ ? webkit_web_view_get_uri(view_) : nullptr;
  return uri != nullptr && IsAppAddress(uri);
}

// Passes the full request address to the serve callback. Every failure is reported as
// G_IO_ERROR_NOT_FOUND with the status message.
void GtkAppHost::OnSchemeRequest(WebKitURISchemeRequest* request, gpointer data) {
  auto* self = static_cast<GtkAppHost*>(data);
  Result<assets::AppResponse> answer = self->callbacks_.serve(webkit_uri_scheme_request_get_uri(request));
  if (!answer.ok()) {
    GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND,
                                        answer.status().message().c_str());
    webkit_uri_scheme_request_finish_error(request, error);
    g_error_free(error);
    return;
  }
  // The body moves into the stream without a copy.
  auto* body = new std::string(std::move(answer->body));
  GBytes* bytes = g_bytes_new_with_free_func(body->data(), body->size(),
                                             +[](gpointer p) { delete static_cast<std::string*>(p); },
                                             body);
  // Read while this function still holds the bytes; the stream keeps its own reference after the
  // unref below.
  const gsize size = g_bytes_get_size(bytes);
  GPtr<GInputStream> stream(g_memory_input_stream_new_from_bytes(bytes));
  g_bytes_unref(bytes);
  GPtr<WebKitURISchemeResponse> response(
      webkit_uri_scheme_response_new(stream.get(), static_cast<gint64>(size)));
  // A null reason phrase is passed with the answer's status code.
  webkit_uri_scheme_response_set_status(response.get(), answer->status, nullptr);
  // set_http_headers replaces every header, Content-Type included: send it in both places.
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  // The match is case-sensitive: only a header spelled exactly "Content-Type" also sets the
  // response's content type.
  for (const auto& [name, value] : answer->headers) {
    soup_message_headers_append(headers, name.c_str(), value.c_str());
    if (name == "Content-Type") {
      webkit_uri_scheme_response_set_content_type(response.get(), value.c_str());
    }
  }
  webkit_uri_scheme_response_set_http_headers(response.get(), headers);
  webkit_uri_scheme_request_finish_with_response(request, response.get());
}

// Returns TRUE on every path, so each message gets exactly one reply. Non-string values, and any
// message while the view is off the app origin, are rejected with "not allowed".
gboolean GtkAppHost::OnPageMessage(WebKitUserContentManager*, JSCValue* value,
                                   WebKitScriptMessageReply* reply, gpointer data) {
  auto* self = static_cast<GtkAppHost*>(data);
  // The channel is visible to whatever the view shows; only the app's own pages may use it.
  if (!self->ShowsAppOrigin() || !jsc_value_is_string(value)) {
    webkit_script_message_reply_return_error_message(reply, "not allowed");
    return TRUE;
  }
  g_autofree char* text = jsc_value_to_string(value);
  Result<std::string> answer = self->callbacks_.on_page_message(text);
  if (!answer.ok()) {
    webkit_script_message_reply_return_error_message(reply, answer.status().message().c_str());
    return TRUE;
  }
  // The answer is made in the same JavaScript context as the message, so the page receives it as a
  // string.
  GPtr<JSCValue> result(jsc_value_new_string(jsc_value_get_context(value), answer->c_str()));
  webkit_script_message_reply_return_value(reply, result.get());
  return TRUE;
}

// New-window requests are always refused here; responses decide which main-frame documents may
// load. Every other decision falls through to WebKit.
gboolean GtkAppHost::OnDecidePolicy(WebKitWebView*, WebKitPolicyDecision* decision,
                                    WebKitPolicyDecisionType type, gpointer data) {
  auto* self = static_cast<GtkAppHost*>(data);
  if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
    // One window only: outside web pages a user opens go to the user's browser.
    WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(
        WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
    // Refused before any launch, so the view never opens the address, whatever happens next.
    webkit_policy_decision_ignore(decision);
    // Only http and https with a user gesture reach the default handler; "mailto:" links and
    // scripted window.open calls without a gesture are dropped.
    if (uri && (StartsWith(uri, "https://") || StartsWith(uri, "http://")) &&
        webkit_navigation_action_is_user_gesture(action)) {
      g_app_info_launch_default_for_uri(uri, nullptr, nullptr);
    }
    return TRUE;
  }
  // Navigation decisions do not tell frames apart, and outside pages may run in frames (the
  // pickup-point map, the card widget): the top frame is held to the app at its response.
  if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) {
    auto* response = WEBKIT_RESPONSE_POLICY_DECISION(decision);
    const char* uri = webkit_uri_request_get_uri(webkit_response_policy_decision_get_request(response));
    // Frame documents pass this check, so outside pages may still load in frames; only the
    // top-level document must be an app address.
    if (webkit_response_policy_decision_is_main_frame_main_resource(response) &&
        (uri == nullptr || !self->IsAppAddress(uri))) {
      g_printerr("kept the window on the app: refused to show %s\n", uri ? uri : "(none)");
      webkit_policy_decision_ignore(decision);
      return TRUE;
    }
  }
  return FALSE;  // WebKit's default
}

// Returning null creates no view; decide-policy has already refused the new-window action.
GtkWidget* GtkAppHost::OnCreate(WebKitWebView*, WebKitNavigationAction*, gpointer) {
  return nullptr;  // one window only; decide-policy already handled the address
}

// Drags that carry files from outside the application are the shell's; everything else
// (text, links dragged within the page) goes on to the web view.
bool IsFileDropFromOutside(GtkWidget* widget, GdkDragContext* context) {
  // A null source widget means the drag comes from another application. The drag must also match
  // the widget's destination targets and offer text/uri-list.
  if (gtk_drag_get_source_widget(context) != nullptr) return false;
  GdkAtom uri_list = gdk_atom_intern_static_string("text/uri-list");
  return gtk_drag_dest_find_target(widget, context, nullptr) != GDK_NONE &&
         g_list_find(gdk_drag_context_list_targets(context), uri_list) != nullptr;
}

// TRUE claims the motion and offers a copy; FALSE leaves the drag to WebKit.
gboolean GtkAppHost::OnDragMotion(GtkWidget* widget, GdkDragContext* context, gint, gint,
                                  guint time, gpointer) {
  if (!IsFileDropFromOutside(widget, context)) return FALSE;
  gdk_drag_status(context, GDK_ACTION_COPY, time);
  return TRUE;
}

// Requests the file list; it arrives in OnDragDataReceived.
gboolean GtkAppHost::OnDragDrop(GtkWidget* widget, GdkDragContext* context, gint, gint,
                                guint time, gpointer) {
  if (!IsFileDropFromOutside(widget, context)) return FALSE;
  gtk_drag_get_data(widget, context, gdk_atom_intern_static_string("text/uri-list"), time);
  return TRUE;
}

void GtkAppHost::OnDragDataReceived(GtkWidget* widget, GdkDragContext* context, gint, gint,
                                    GtkSelectionData* data, guint, guint time, gpointer p) {
  if (!IsFileDropFromOutside(widget, context)) return;
  g_signal_stop_emission_by_name(widget, "drag-data-received");
  auto* self = static_cast<GtkAppHost*>(p);
  std::vector<std::string> paths;
  if (gchar** uris = gtk_selection_data_get_uris(data)) {
    for (gchar** u = uris; *u; ++u) {
      if (g_autofree char* path = g_filename_from_uri(*u, nullptr, nullptr)) paths.push_back(path);
    }
    g_strfreev(uris);
  }
  // Reported as successful only when at least one path was found; the source's data is never
  // deleted.
  gtk_drag_finish(context, !paths.empty(), FALSE, time);
  if (!paths.empty() && self->callbacks_.on_files_dropped) {
    self->callbacks_.on_files_dropped(std::move(paths));
  }
}

// Names the application for the session, then waits for the session to ask for a view.
void GtkAppHost::OnAutomationStarted(WebKitWebContext*, WebKitAutomationSession* session,
                                     gpointer self) {
  WebKitApplicationInfo* info = webkit_application_info_new();
  auto* host = static_cast<GtkAppHost*>(self);
  webkit_application_info_set_name(info, std::string(host->config_.package.product_name).c_str());
  webkit_automation_session_set_application_info(session, info);
  webkit_application_info_unref(info);
  g_signal_connect(session, "create-web-view", G_CALLBACK(&OnAutomationCreateView), self);
}

// Only one view is ever made: a second request, or a request after the window is gone, gets null.
WebKitWebView* GtkAppHost::OnAutomationCreateView(WebKitAutomationSession*, gpointer self) {
  auto* host = static_cast<GtkAppHost*>(self);
  if (host->view_ || !host->window_) return nullptr;  // one window, one view
  host->AttachWebView(host->CreateWebView(true));
  return host->view_;
}

}  // namespace

// If Build fails, the unique_ptr destroys the partly built host, and with it any window it made,
// before the status is returned.
Result<std::unique_ptr<AppHost>> AppHost::Create(const HostSettings& settings,
                                                 HostCallbacks callbacks) {
  auto host = std::make_unique<GtkAppHost>(settings, std::move(callbacks));
  Status s = host->Build();
  if (!s.ok()) return s;
  return std::unique_ptr<AppHost>(std::move(host));
}

}  // namespace kelvra::platform

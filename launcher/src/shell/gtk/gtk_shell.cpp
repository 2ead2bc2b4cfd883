#include "shell/gtk/gtk_shell.h"

#include <fmt/format.h>
#include <gtk/gtk.h>
#include <libsoup/soup.h>
#include <webkit2/webkit2.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <functional>
#include <optional>
#include <vector>

#include "core/arguments.h"
#include "core/launcher_state.h"
#include "core/page_call.h"
#include "platform/desktop_open.h"
#include "platform/linux/glib.h"
#include "platform/paths.h"
#include "shell/gtk/asset_response.h"
#include "shell/gtk/document_key.h"
#include "shell/gtk/page_ends.h"
#include "shell/gtk/page_origin.h"
#include "shell/gtk/page_watch.h"
#include "shell/gtk/session_bus.h"
#include "shell/gtk/single_instance.h"
#include "shell/gtk/webkit_handles.h"
#include "velmora/base/log.h"
#include "velmora/base/secret_text.h"
#include "velmora/json/secret_json.h"

namespace velmora::shell::gtk {

namespace {

namespace fs = std::filesystem;
using core::Reply;
using platform::glib::GBytesPtr;
using platform::glib::GCharPtr;
using platform::glib::GMainLoopPtr;
using platform::glib::GObjectListPtr;
using platform::glib::GRef;

#ifdef VELMORA_WINDOW_TEST_FEATURES
constexpr bool kTestFeatures = true;
#else
constexpr bool kTestFeatures = false;
#endif

constexpr std::string_view kMessageHandler = "velmora";
constexpr std::string_view kLogTarget = "launcher_lib::window";
// The page object's first message: it asks for the document's key.
constexpr std::string_view kDocumentKeyCommand = "document_key";

// Runs `task` on the main thread. The shell holds the main context for its whole life, so from any
// other thread this queues; on the main thread it runs at once.
void on_main_thread(std::function<void()> task) {
  auto owned = std::make_unique<std::function<void()>>(std::move(task));
  g_main_context_invoke_full(
      nullptr, G_PRIORITY_DEFAULT,
      [](gpointer data) -> gboolean {
        (*static_cast<std::function<void()>*>(data))();
        return G_SOURCE_REMOVE;
      },
      owned.release(), [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
}

// One call's reply channel into the page, answered on the main thread.
class PageReply {
 public:
  PageReply(WebKitScriptMessageReply* reply, JSCContext* context)
      : reply_(webkit_script_message_reply_ref(reply)), context_(GRef<JSCContext>::retain(context)) {}

  void answer(const std::string& text) {
    const auto value = GRef<JSCValue>::adopt(jsc_value_new_string(context_.get(), text.c_str()));
    webkit_script_message_reply_return_value(reply_.get(), value.get());
  }

 private:
  ScriptReplyPtr reply_;
  GRef<JSCContext> context_;
};

struct Subscription {
  std::int64_t id;
  std::string event;
};

class GtkShell final : public core::Shell {
 public:
  GtkShell(const core::AppContext& context, core::ShellHooks hooks, GtkShellOptions options,
           SingleInstance instance)
      : context_(context),
        hooks_(std::move(hooks)),
        automation_(kTestFeatures && options.automation),
        loop_(g_main_loop_new(nullptr, FALSE)),
        instance_(std::move(instance)) {
    g_main_context_acquire(g_main_context_default());
    instance_.on_present([this] { present(); });
  }

  ~GtkShell() override {
    watch_.reset();
    if (window_ != nullptr) {
      gtk_widget_destroy(window_);
    }
    g_main_context_release(g_main_context_default());
  }

  GtkShell(const GtkShell&) = delete;
  GtkShell& operator=(const GtkShell&) = delete;

  Result<void, std::string> build();

  int run() override;

  core::LauncherState* state() override { return state_.get(); }
  void manage(std::unique_ptr<core::LauncherState> state) override { state_ = std::move(state); }
  Result<fs::path, std::string> settings_folder() override {
    return platform::app_data_folder(context_.identifier);
  }
  Result<void, std::string> emit(std::string_view event, std::string payload_json) override;
  common::CommandResult<void> open_address(const std::string& address) override;
  common::CommandResult<void> open_folder(const fs::path& folder) override;
  void pick_folder(core::FolderPicked picked) override;
  void request_exit(int code) override;

 private:
  void set_default_icons() const;
  GRef<WebKitWebsiteDataManager> data_manager();
  void start_page();
  void load_page();
  void page_process_ended(WebKitWebProcessTerminationReason reason);
  void page_hung();
  void present();
  void quit(int code);
  void serve(WebKitURISchemeRequest* request) const;
  void receive(JSCValue* message, WebKitScriptMessageReply* reply);
  void subscribe(const json::Value& args, const core::ReplySender& reply);
  void unsubscribe(const json::Value& args, const core::ReplySender& reply);
  bool decide(WebKitPolicyDecision* decision, WebKitPolicyDecisionType type);
  void refuse_navigation(WebKitPolicyDecision* decision, const char* uri);
  void automation_started(WebKitAutomationSession* session);
  void show_picker(core::FolderPicked picked);
  void picker_answered(gint response);
  [[nodiscard]] std::string current_uri() const;

  const core::AppContext context_;
  core::ShellHooks hooks_;
  const bool automation_;
  std::unique_ptr<core::LauncherState> state_;
  GMainLoopPtr loop_;
  SingleInstance instance_;
  GRef<WebKitWebContext> web_context_;
  GRef<WebKitUserContentManager> content_manager_;
  GtkWidget* window_ = nullptr;              // owned by GTK's toplevel list; destroyed with the shell
  WebKitWebView* web_view_ = nullptr;        // owned by the window
  std::vector<Subscription> subscriptions_;  // main thread only
  std::atomic<bool> exit_requested_{false};
  std::atomic<int> exit_code_{0};
  bool setup_failed_ = false;
  // Main thread only, from here on.
  bool automation_session_alive_ = false;
  DocumentKey document_key_;
  PageEnds page_ends_;
  // A hung page would look alive and do nothing: its process is ended, and the page loaded again
  // as after a crash. Null once the web view has gone.
  std::unique_ptr<PageWatch> watch_;
  bool navigation_refused_ = false;  // in the current document
  bool ended_unresponsive_ = false;  // the page's process was ended by the watch
  GRef<GtkFileChooserNative> picker_;
  core::FolderPicked picker_answer_;
};

void GtkShell::set_default_icons() const {
  GObjectListPtr list;
  for (const core::EmbeddedIcon& icon : context_.icons) {
    const auto loader = GRef<GdkPixbufLoader>::adopt(gdk_pixbuf_loader_new_with_type("png", nullptr));
    if (!loader) {
      continue;
    }
    const bool loaded =
        gdk_pixbuf_loader_write(loader.get(), icon.png.data(), icon.png.size(), nullptr) != FALSE;
    if (gdk_pixbuf_loader_close(loader.get(), nullptr) != FALSE && loaded) {
      if (GdkPixbuf* pixbuf = gdk_pixbuf_loader_get_pixbuf(loader.get())) {
        list.reset(g_list_append(list.release(), g_object_ref(pixbuf)));
      }
    }
  }
  if (list) {
    gtk_window_set_default_icon_list(list.get());
  }
}

GRef<WebKitWebsiteDataManager> GtkShell::data_manager() {
  // Local storage (the remembered user name) lives beside the settings, so it survives a restart
  // and a hand-over. Without a settings folder the setup step fails anyway.
  auto folder = settings_folder();
  if (!folder) {
    return GRef<WebKitWebsiteDataManager>::adopt(webkit_website_data_manager_new_ephemeral());
  }
  const fs::path data = *folder / "webkit" / "donnees";
  const fs::path cache = *folder / "webkit" / "cache";
  return GRef<WebKitWebsiteDataManager>::adopt(webkit_website_data_manager_new(
      "base-data-directory", data.c_str(), "base-cache-directory", cache.c_str(), nullptr));
}

Result<void, std::string> GtkShell::build() {
  set_default_icons();

  const auto manager = data_manager();
  web_context_ =
      GRef<WebKitWebContext>::adopt(webkit_web_context_new_with_website_data_manager(manager.get()));
  const std::string scheme(kScheme);
  webkit_web_context_register_uri_scheme(
      web_context_.get(), scheme.c_str(),
      [](WebKitURISchemeRequest* request, gpointer self) { static_cast<GtkShell*>(self)->serve(request); },
      this, nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(web_context_.get());
  webkit_security_manager_register_uri_scheme_as_secure(security, scheme.c_str());
  webkit_security_manager_register_uri_scheme_as_local(security, scheme.c_str());
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme.c_str());

  if (automation_) {
    webkit_web_context_set_automation_allowed(web_context_.get(), TRUE);
    g_signal_connect(web_context_.get(), "automation-started",
                     G_CALLBACK(+[](WebKitWebContext*, WebKitAutomationSession* session, gpointer self) {
                       static_cast<GtkShell*>(self)->automation_started(session);
                     }),
                     this);
  }

  content_manager_ = GRef<WebKitUserContentManager>::adopt(webkit_user_content_manager_new());
  const std::string own_pages = std::string(kPageOrigin) + "/*";
  const char* const allow_list[] = {own_pages.c_str(), nullptr};
  const UserScriptPtr page_object(
      webkit_user_script_new(context_.page_object_script.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                             WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allow_list, nullptr));
  webkit_user_content_manager_add_script(content_manager_.get(), page_object.get());
  const std::string handler(kMessageHandler);
  if (webkit_user_content_manager_register_script_message_handler_with_reply(
          content_manager_.get(), handler.c_str(), nullptr) == FALSE) {
    return fail(std::string("le canal de la page n'a pas pu être créé"));
  }
  g_signal_connect(content_manager_.get(), ("script-message-with-reply-received::" + handler).c_str(),
                   G_CALLBACK(+[](WebKitUserContentManager*, JSCValue* message,
                                  WebKitScriptMessageReply* reply, gpointer self) -> gboolean {
                     static_cast<GtkShell*>(self)->receive(message, reply);
                     return TRUE;
                   }),
                   this);

  const auto settings = GRef<WebKitSettings>::adopt(webkit_settings_new());
  webkit_settings_set_enable_developer_extras(settings.get(), kTestFeatures ? TRUE : FALSE);
  webkit_settings_set_javascript_can_open_windows_automatically(settings.get(), FALSE);
  web_view_ = WEBKIT_WEB_VIEW(g_object_new(
      WEBKIT_TYPE_WEB_VIEW, "web-context", web_context_.get(), "user-content-manager", content_manager_.get(),
      "settings", settings.get(), "is-controlled-by-automation", automation_ ? TRUE : FALSE, nullptr));

  g_signal_connect(web_view_, "decide-policy",
                   G_CALLBACK(+[](WebKitWebView*, WebKitPolicyDecision* decision,
                                  WebKitPolicyDecisionType type, gpointer self) -> gboolean {
                     return static_cast<GtkShell*>(self)->decide(decision, type) ? TRUE : FALSE;
                   }),
                   this);
  g_signal_connect(web_view_, "context-menu",
                   G_CALLBACK(+[](WebKitWebView*, WebKitContextMenu*, GdkEvent*, WebKitHitTestResult*,
                                  gpointer) -> gboolean { return TRUE; }),
                   nullptr);
  g_signal_connect(web_view_, "load-changed",
                   G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent event, gpointer self) {
                     // A new document has none of the old one's subscriptions, nor its key.
                     if (event == WEBKIT_LOAD_COMMITTED) {
                       auto* shell = static_cast<GtkShell*>(self);
                       shell->subscriptions_.clear();
                       shell->document_key_.renew();
                       shell->page_ends_.loading(std::chrono::steady_clock::now());
                       shell->navigation_refused_ = false;
                     }
                   }),
                   this);
  g_signal_connect(web_view_, "web-process-terminated",
                   G_CALLBACK(+[](WebKitWebView*, WebKitWebProcessTerminationReason reason, gpointer self) {
                     static_cast<GtkShell*>(self)->page_process_ended(reason);
                   }),
                   this);
  watch_ = std::make_unique<PageWatch>(
      web_view_, PageWatch::Hooks{
                     [this](PageWatch::Clock::time_point sent) { page_ends_.answered(sent); },
                     [this] { page_hung(); },
                 });
  if (automation_) {
    // WebKitWebDriver ends its session by closing the browsing context, then asks for its remaining
    // windows and deletes the automation session: the window goes at once, the loop once the
    // session has gone (or at once when there is none).
    g_signal_connect(web_view_, "close", G_CALLBACK(+[](WebKitWebView*, gpointer self) {
                       auto* shell = static_cast<GtkShell*>(self);
                       if (shell->window_ != nullptr) {
                         gtk_widget_destroy(shell->window_);
                       }
                       if (!shell->automation_session_alive_) {
                         shell->quit(0);
                       }
                     }),
                     this);
  }

  window_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  g_signal_connect(window_, "destroy", G_CALLBACK(+[](GtkWidget*, gpointer self) {
                     auto* shell = static_cast<GtkShell*>(self);
                     shell->watch_.reset();
                     shell->window_ = nullptr;
                     shell->web_view_ = nullptr;
                   }),
                   this);
  gtk_window_set_title(GTK_WINDOW(window_), context_.window.title.c_str());
  gtk_widget_set_size_request(GTK_WIDGET(web_view_), context_.window.width, context_.window.height);
  gtk_window_set_resizable(GTK_WINDOW(window_), context_.window.resizable ? TRUE : FALSE);
  if (context_.window.centred) {
    gtk_window_set_position(GTK_WINDOW(window_), GTK_WIN_POS_CENTER);
  }
  gtk_container_add(GTK_CONTAINER(window_), GTK_WIDGET(web_view_));
  g_signal_connect(window_, "delete-event", G_CALLBACK(+[](GtkWidget*, GdkEvent*, gpointer self) -> gboolean {
                     static_cast<GtkShell*>(self)->quit(0);
                     return TRUE;
                   }),
                   this);
  return {};
}

int GtkShell::run() {
  gtk_widget_show_all(window_);
  on_main_thread([this] { start_page(); });
  if (!exit_requested_) {
    g_main_loop_run(loop_.get());
  }
  if (picker_answer_) {
    // The window went with the picker still open: nothing was chosen.
    g_signal_handlers_disconnect_by_data(picker_.get(), this);
    gtk_native_dialog_hide(GTK_NATIVE_DIALOG(picker_.get()));
    std::exchange(picker_answer_, {})(std::nullopt);
  }
  // From here on a new start opens its own window rather than hand over to this ending one.
  instance_.give_up();
  if (setup_failed_) {
    return 1;
  }
  if (window_ != nullptr) {
    gtk_widget_hide(window_);
    while (gtk_events_pending() != FALSE) {
      gtk_main_iteration_do(FALSE);
    }
  }
  hooks_.on_exit(*this);
  return exit_code_;
}

void GtkShell::start_page() {
  if (exit_requested_) {
    return;
  }
  if (auto ready = hooks_.setup(*this); !ready) {
    std::fprintf(stderr, "velmora-launcher : échec du démarrage : %s\n", ready.error().c_str());
    setup_failed_ = true;
    quit(1);
    return;
  }
  load_page();
}

void GtkShell::load_page() {
  page_ends_.loading(std::chrono::steady_clock::now());
  webkit_web_view_load_uri(web_view_, page_address(context_.window.page).c_str());
  watch_->start();
}

const char* termination_text(WebKitWebProcessTerminationReason reason) {
  switch (reason) {
    case WEBKIT_WEB_PROCESS_CRASHED:
      return "le processus de la page s'est arrêté brutalement";
    case WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT:
      return "le processus de la page a dépassé sa limite de mémoire";
    case WEBKIT_WEB_PROCESS_TERMINATED_BY_API:
      return "le processus de la page a été arrêté";
  }
  return "le processus de la page s'est arrêté";
}

void GtkShell::page_process_ended(WebKitWebProcessTerminationReason reason) {
  const char* why = std::exchange(ended_unresponsive_, false) ? "le processus de la page ne répondait plus"
                                                              : termination_text(reason);
  if (exit_requested_ || web_view_ == nullptr) {
    return;
  }
  watch_->stop();
  if (page_ends_.ended()) {
    log::warn(kLogTarget, "page du lanceur abandonnée : son processus s'arrête sans cesse", {{"error", why}});
    // A window left with the page's last frame would look alive and do nothing: the program ends as
    // when the window cannot be built, after its exit step.
    quit(1);
    return;
  }
  // The page starts over as at start-up: its start brings back the session and the progress.
  log::warn(kLogTarget, "page du lanceur rechargée", {{"error", why}});
  load_page();
}

void GtkShell::page_hung() {
  if (web_view_ == nullptr || exit_requested_) {
    return;
  }
  ended_unresponsive_ = true;
  // Reported through web-process-terminated, which loads the page again.
  webkit_web_view_terminate_web_process(web_view_);
}

void GtkShell::present() {
  if (window_ != nullptr && !exit_requested_) {
    gtk_window_present(GTK_WINDOW(window_));
  }
}

void GtkShell::quit(int code) {
  // The page is not ended while the program ends.
  if (watch_) {
    watch_->stop();
  }
  exit_code_ = code;
  exit_requested_ = true;
  g_main_loop_quit(loop_.get());
}

void GtkShell::request_exit(int code) {
  exit_code_ = code;
  exit_requested_ = true;
  on_main_thread([this, code] { quit(code); });
}

std::string GtkShell::current_uri() const {
  const char* uri = web_view_ != nullptr ? webkit_web_view_get_uri(web_view_) : nullptr;
  return uri != nullptr ? uri : "";
}

void GtkShell::serve(WebKitURISchemeRequest* request) const {
  const char* uri = webkit_uri_scheme_request_get_uri(request);
  const char* path = webkit_uri_scheme_request_get_path(request);
  AssetResponse answer = uri != nullptr && path != nullptr && is_own_page(uri)
                             ? respond_to(context_, path)
                             : respond_to(context_, std::string_view());
  const GBytesPtr bytes(g_bytes_new(answer.body.data(), answer.body.size()));
  const auto stream = GRef<GInputStream>::adopt(g_memory_input_stream_new_from_bytes(bytes.get()));
  const auto response = GRef<WebKitURISchemeResponse>::adopt(
      webkit_uri_scheme_response_new(stream.get(), static_cast<gint64>(answer.body.size())));
  webkit_uri_scheme_response_set_status(response.get(), static_cast<guint>(answer.status), nullptr);
  webkit_uri_scheme_response_set_content_type(response.get(), answer.content_type.c_str());
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  // Without it the page's own fetches of its assets fail.
  soup_message_headers_append(headers, "Access-Control-Allow-Origin", std::string(kPageOrigin).c_str());
  if (answer.content_security_policy) {
    soup_message_headers_append(headers, "Content-Security-Policy", answer.content_security_policy->c_str());
  }
  webkit_uri_scheme_response_set_http_headers(response.get(), headers);
  webkit_uri_scheme_request_finish_with_response(request, response.get());
}

void GtkShell::receive(JSCValue* message, WebKitScriptMessageReply* reply) {
  auto page_reply = std::make_shared<PageReply>(reply, jsc_value_get_context(message));
  const core::ReplySender sender = [page_reply](Reply answer) {
    on_main_thread([page_reply, text = core::reply_json(answer)] { page_reply->answer(text); });
  };
  const auto refuse = [&sender](std::string text) { sender(core::ShellError{std::move(text)}); };

  // A sign-in carries a password: every copy of the message this side holds is wiped.
  const GCharPtr raw(jsc_value_to_json(message, 0));
  const std::string_view text = raw ? std::string_view(raw.get()) : std::string_view();
  auto call = core::read_page_call(text, core::CallId::Ignored);
  if (raw) {
    secure_zero(raw.get(), text.size());
  }
  if (!call) {
    refuse(fmt::format("message illisible : {}", call.error().reason));
    return;
  }
  const std::string& operation = call->command;
  if (!call->key && operation == kDocumentKeyCommand && is_own_page(current_uri())) {
    if (auto handed_out = document_key_.hand_out()) {
      sender(json::to_json(*handed_out));
      return;
    }
  }
  // A frame inside the page, or a document that is gone: answered as an operation it may not call.
  if (!call->key || !document_key_.matches(*call->key)) {
    json::wipe_strings(call->args);
    refuse(not_permitted(operation));
    return;
  }
  if (auto allowed = check_call(context_, context_.window.label, current_uri(), operation); !allowed) {
    json::wipe_strings(call->args);
    refuse(std::move(allowed.error()));
    return;
  }
  if (operation == core::kListenOperation) {
    subscribe(call->args, sender);
    return;
  }
  if (operation == core::kUnlistenOperation) {
    unsubscribe(call->args, sender);
    return;
  }
  const std::string name = operation;
  core::Invocation invocation{std::move(call->command), std::move(call->args), sender};
  if (!hooks_.dispatch(*this, std::move(invocation))) {
    refuse(core::unknown_command(name).text);
  }
}

// The same reading of an argument as the commands': the operation's name only words errors the
// shell words itself.
const json::Value* subscription_argument(const json::Value& args, std::string_view key) {
  auto value = core::argument(args, core::kListenOperation, key);
  return value ? *value : nullptr;
}

std::optional<std::int64_t> subscription_id(const json::Value& args) {
  const json::Value* id = subscription_argument(args, "id");
  if (id == nullptr || id->type() != json::Value::Type::Number) {
    return std::nullopt;
  }
  const std::string text(id->number_text());
  if (text.empty() || text.find_first_not_of("-0123456789") != std::string::npos || text.size() > 15) {
    return std::nullopt;
  }
  return std::stoll(text);
}

void GtkShell::subscribe(const json::Value& args, const core::ReplySender& reply) {
  const auto id = subscription_id(args);
  const json::Value* event = subscription_argument(args, "event");
  if (!id || event == nullptr || event->type() != json::Value::Type::String) {
    reply(core::ShellError{"listen : « event » texte et « id » entier attendus"});
    return;
  }
  subscriptions_.push_back({*id, event->string()});
  reply(std::string("null"));
}

void GtkShell::unsubscribe(const json::Value& args, const core::ReplySender& reply) {
  const auto id = subscription_id(args);
  if (!id) {
    reply(core::ShellError{"unlisten : « id » entier attendu"});
    return;
  }
  std::erase_if(subscriptions_, [&](const Subscription& s) { return s.id == *id; });
  reply(std::string("null"));
}

Result<void, std::string> GtkShell::emit(std::string_view event, std::string payload_json) {
  on_main_thread([this, event = std::string(event), payload = std::move(payload_json)] {
    if (web_view_ == nullptr || !is_own_page(current_uri())) {
      return;
    }
    const std::string message = core::event_json(event, payload);
    for (const Subscription& subscription : subscriptions_) {
      if (subscription.event != event) {
        continue;
      }
      const std::string script = fmt::format("window.__velmoraEvent({}, {});", subscription.id, message);
      webkit_web_view_evaluate_javascript(web_view_, script.c_str(), static_cast<gssize>(script.size()),
                                          nullptr, nullptr, nullptr, nullptr, nullptr);
    }
  });
  return {};
}

bool GtkShell::decide(WebKitPolicyDecision* decision, WebKitPolicyDecisionType type) {
  if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION &&
      type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
    return false;
  }
  WebKitNavigationAction* action =
      webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  // The window shows the page and nothing else: a link dropped on it, a script or a frame asking
  // for another asset would replace the page with no way back. Its reload keeps its address.
  if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION ||
      webkit_navigation_action_get_navigation_type(action) == WEBKIT_NAVIGATION_TYPE_BACK_FORWARD ||
      uri == nullptr || !is_the_page(uri, context_.window.page)) {
    refuse_navigation(decision, uri);
    return true;
  }
  return false;
}

void GtkShell::refuse_navigation(WebKitPolicyDecision* decision, const char* uri) {
  webkit_policy_decision_ignore(decision);
  // Once per document: a page that loops on a refused address must not flood the log.
  if (!std::exchange(navigation_refused_, true)) {
    log::warn(kLogTarget, "navigation refusée", {{"url", uri != nullptr ? uri : ""}});
  }
}

void GtkShell::automation_started(WebKitAutomationSession* session) {
  const ApplicationInfoPtr info(webkit_application_info_new());
  webkit_application_info_set_name(info.get(), context_.product_name.c_str());
  unsigned major = 0;
  unsigned minor = 0;
  unsigned micro = 0;
  if (std::sscanf(context_.version.c_str(), "%u.%u.%u", &major, &minor, &micro) == 3) {
    webkit_application_info_set_version(info.get(), static_cast<guint64>(major), static_cast<guint64>(minor),
                                        static_cast<guint64>(micro));
  }
  webkit_automation_session_set_application_info(session, info.get());
  automation_session_alive_ = true;
  g_object_weak_ref(
      G_OBJECT(session),
      [](gpointer self, GObject*) {
        auto* shell = static_cast<GtkShell*>(self);
        shell->automation_session_alive_ = false;
        if (shell->window_ == nullptr) {
          shell->quit(0);
        }
      },
      this);
  // The driver's browsing context is the launcher's one window.
  g_signal_connect(session, "create-web-view",
                   G_CALLBACK(+[](WebKitAutomationSession*, gpointer self) -> WebKitWebView* {
                     return static_cast<GtkShell*>(self)->web_view_;
                   }),
                   this);
}

common::CommandResult<void> GtkShell::open_address(const std::string& address) {
  if (auto opened = platform::open_uri(address); !opened) {
    return fail(common::CommandError::launch(opened.error()));
  }
  return {};
}

common::CommandResult<void> GtkShell::open_folder(const fs::path& folder) {
  if (auto opened = platform::open_folder(folder); !opened) {
    return fail(common::CommandError::launch(opened.error()));
  }
  return {};
}

void GtkShell::pick_folder(core::FolderPicked picked) {
  on_main_thread([this, picked = std::move(picked)]() mutable { show_picker(std::move(picked)); });
}

void GtkShell::show_picker(core::FolderPicked picked) {
  // One picker at a time: a second click while one is open changes nothing.
  if (window_ == nullptr || exit_requested_ || picker_answer_) {
    picked(std::nullopt);
    return;
  }
  picker_ = GRef<GtkFileChooserNative>::adopt(
      gtk_file_chooser_native_new("Dossier d'installation de Velmora", GTK_WINDOW(window_),
                                  GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER, nullptr, nullptr));
  picker_answer_ = std::move(picked);
  gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(picker_.get()), TRUE);
  g_signal_connect(picker_.get(), "response", G_CALLBACK(+[](GtkNativeDialog*, gint response, gpointer self) {
                     static_cast<GtkShell*>(self)->picker_answered(response);
                   }),
                   this);
  gtk_native_dialog_show(GTK_NATIVE_DIALOG(picker_.get()));
}

void GtkShell::picker_answered(gint response) {
  std::optional<fs::path> folder;
  if (response == GTK_RESPONSE_ACCEPT) {
    const auto file = GRef<GFile>::adopt(gtk_file_chooser_get_file(GTK_FILE_CHOOSER(picker_.get())));
    // A location without a local path (a remote share) cannot hold the game.
    const GCharPtr path(file ? g_file_get_path(file.get()) : nullptr);
    if (path) {
      folder = fs::path(path.get());
    }
  }
  // The dialog's last reference: it goes once this handler returns.
  picker_ = {};
  std::exchange(picker_answer_, {})(std::move(folder));
}

// What the window's start keeps between its two steps.
struct WindowStart {
  GtkShellOptions options;
  bool opened = false;
  bool display = false;
  SingleInstance instance = SingleInstance::alone();
};

// GTK, and the session bus once there is a display: the window's start needs both, and
// nothing of the launcher's own.
void connect_desktop(WindowStart& start, const std::string& identifier) {
  if (std::exchange(start.opened, true)) {
    return;
  }
  // Docks and task switchers match a window to its desktop entry by WM_CLASS (X11) or app id
  // (Wayland). The program name gives the app id and WM_CLASS's first part; GTK's start derives the
  // second part from it with a capital, so it is set again once GTK has started.
  g_set_prgname(identifier.c_str());
  start.display = gtk_init_check(nullptr, nullptr) != FALSE;
  if (!start.display) {
    return;
  }
  gdk_set_program_class(identifier.c_str());
  outlive_session_bus();
}

}  // namespace

core::ShellStart gtk_start(GtkShellOptions options) {
  auto start = std::make_shared<WindowStart>(WindowStart{.options = options});
  return core::ShellStart{
      .presented_elsewhere =
          [start](std::string_view identifier) {
            connect_desktop(*start, std::string(identifier));
            // Without a display this start shows nothing, and building the shell says why.
            // WebKitWebDriver owns the process it starts: a driven window never hands over to another.
            if (!start->display || (kTestFeatures && start->options.automation)) {
              return false;
            }
            start->instance = SingleInstance::claim(std::string(identifier), start->options.after_update);
            if (!start->instance.presented_elsewhere()) {
              return false;
            }
            log::info(kLogTarget, "lanceur déjà ouvert : sa fenêtre est présentée");
            return true;
          },
      .make_shell = [start](const core::AppContext& context,
                            core::ShellHooks hooks) -> Result<std::unique_ptr<core::Shell>, std::string> {
        connect_desktop(*start, context.identifier);
        if (!start->display) {
          return fail(std::string("aucun affichage disponible"));
        }
        auto shell =
            std::make_unique<GtkShell>(context, std::move(hooks), start->options, std::move(start->instance));
        if (auto built = shell->build(); !built) {
          return fail(std::move(built.error()));
        }
        return std::unique_ptr<core::Shell>(std::move(shell));
      },
  };
}

}  // namespace velmora::shell::gtk

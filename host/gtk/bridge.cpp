// The bridge between the page and the dispatcher, and the navigation policy.
//
// The message handler "ipc" is registered in the isolated world
// "vantrel-bridge", so only scripts of that world can reach it. Its relay
// script runs in that world in the top frame of vantrel://localhost/
// documents alone; it listens for "vantrel-ipc-request" events that the
// page's bridge adapter dispatches on the document (detail: a JSON text
// {id, cmd, args}) and answers with "vantrel-ipc-reply" events (detail: a
// JSON text {id, ok, value} or {id, ok: false, error}). Details are plain
// strings, which pass between worlds as they are. The host answers with the
// reply's JSON text as a string, which the relay splices into the reply
// unparsed: a reply is data, never script, it keeps its key order, and a
// large list is not converted to script objects twice. The text is written
// in ASCII (host/reply_text.h), which the script engines keep at one byte a
// character. A long text does not go through the message at all: made into a
// script string here it would stay in this process until the engine collects
// it, so the host holds it under a token, answers "@" and the token, and the
// relay reads the text once from vantrel://localhost/.bridge-reply/<token>.
#include <cstddef>
#include <memory>
#include <string>
#include <utility>

#include "host/gtk/connect.h"
#include "host/gtk/gobject_ptr.h"
#include "host/gtk/gtk_platform.h"
#include "host/reply_text.h"

namespace vantrel::host::gtk {
namespace {

constexpr const char* kWorld = "vantrel-bridge";

constexpr const char* kRelay = R"JS((() => {
  const handler = window.webkit.messageHandlers.ipc;
  // A long reply comes as "@" and a token (no JSON text starts so), and its
  // text is read from the app's scheme.
  const held = (token) =>
    fetch("/.bridge-reply/" + token, { cache: "no-store" }).then((response) =>
      response.ok ? response.text() : Promise.reject(new Error("the reply could not be read")));
  const reply = (message) =>
    document.dispatchEvent(new CustomEvent("vantrel-ipc-reply", { detail: JSON.stringify(message) }));
  document.addEventListener("vantrel-ipc-ping", () =>
    document.dispatchEvent(new CustomEvent("vantrel-ipc-pong")));
  document.addEventListener("vantrel-ipc-request", (event) => {
    let request;
    try {
      request = JSON.parse(event.detail);
    } catch {
      return;
    }
    if (!request || typeof request.cmd !== "string") return;
    const id = request.id;
    handler.postMessage({ cmd: request.cmd, args: JSON.stringify(request.args ?? {}) })
      .then((text) => (text.startsWith("@") ? held(text.slice(1)) : text))
      .then(
        (text) =>
          document.dispatchEvent(new CustomEvent("vantrel-ipc-reply", {
            detail: '{"id":' + JSON.stringify(id ?? null) + ',"ok":true,"value":' + text + "}",
          })),
        (error) => reply({ id, ok: false, error: String(error && error.message !== undefined ? error.message : error) }));
  });
})();)JS";

bool is_app_document(WebKitWebView* view) {
  const gchar* uri = view ? webkit_web_view_get_uri(view) : nullptr;
  return uri != nullptr && g_str_has_prefix(uri, kAppOrigin);
}

// Replies of this many bytes and more are read through the scheme. Only the
// commands' replies are that long, and those are answered on the main thread,
// where the scheme's requests are served too; a dialog's short answer may
// come from another thread and never touches the held replies.
constexpr std::size_t kHeldReplyFrom = std::size_t{1} << 20;

// Sends the answer of one call back to the page, once.
class PendingReply {
 public:
  PendingReply(GtkPlatform& platform, WebKitScriptMessageReply* reply, JSCContext* context)
      : platform_(platform), reply_(retain(reply)), context_(retain(context)) {}

  void answer(Result<std::string> result) {
    if (!result) {
      webkit_script_message_reply_return_error_message(reply_.get(), result.error().c_str());
      return;
    }
    std::string json = ascii_json(std::move(*result));
    if (json.size() >= kHeldReplyFrom) {
      const std::string token = "@" + platform_.held_replies().hold(std::move(json));
      GObjectPtr<JSCValue> value(jsc_value_new_string(context_.get(), token.c_str()));
      webkit_script_message_reply_return_value(reply_.get(), value.get());
      return;
    }
    // The engine copies the bytes; the GBytes hands them over without a copy
    // of its own and frees them once the string is made.
    auto text = std::make_unique<std::string>(std::move(json));
    const gpointer data = text->data();
    const gsize length = text->size();
    GBytesPtr bytes(g_bytes_new_with_free_func(
        data, length, [](gpointer p) { delete static_cast<std::string*>(p); }, text.release()));
    GObjectPtr<JSCValue> value(jsc_value_new_string_from_bytes(context_.get(), bytes.get()));
    webkit_script_message_reply_return_value(reply_.get(), value.get());
  }

 private:
  GtkPlatform& platform_;
  ScriptMessageReplyPtr reply_;
  GObjectPtr<JSCContext> context_;
};

// The string property `key` of the message object, if it is one.
bool string_property(JSCValue* message, const char* key, std::string& out) {
  if (!jsc_value_is_object(message)) return false;
  GObjectPtr<JSCValue> property(jsc_value_object_get_property(message, key));
  if (!property || !jsc_value_is_string(property.get())) return false;
  GCharPtr text(jsc_value_to_string(property.get()));
  if (!text) return false;
  out = text.get();
  return true;
}

void on_message(GtkPlatform& platform, JSCValue* value, WebKitScriptMessageReply* reply) {
  auto pending = std::make_shared<PendingReply>(platform, reply, jsc_value_get_context(value));
  if (!is_app_document(platform.view())) {
    pending->answer(fail("the bridge answers only the app's own document"));
    return;
  }
  // The relay sends the command name and the argument object's JSON text as
  // two strings, so the arguments are parsed once, by the command layer.
  std::string name, args;
  if (!string_property(value, "cmd", name) || !string_property(value, "args", args)) {
    pending->answer(fail("a bridge call needs a command name"));
    return;
  }

  // Every call, the dialog calls included, goes to the application's router.
  if (!platform.dispatcher()) {
    pending->answer(fail("the plan is not open yet"));
    return;
  }
  platform.dispatcher()(name, args,
                        [pending](Result<std::string> r) { pending->answer(std::move(r)); });
}

bool opens_externally(const gchar* uri) {
  return g_str_has_prefix(uri, "http://") || g_str_has_prefix(uri, "https://") ||
         g_str_has_prefix(uri, "mailto:");
}

// The only documents the view may show: the app's own. The interface uses no
// frames, so this holds for every frame; a refused frame keeps its empty
// first document.
bool stays_in_app(const gchar* uri) { return g_str_has_prefix(uri, kAppOrigin); }

gboolean on_decide_policy(WebKitWebView* view, WebKitPolicyDecision* decision,
                          WebKitPolicyDecisionType type) {
  if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) {
    // A second guard: whatever led there, the top document is the app's.
    auto* response = WEBKIT_RESPONSE_POLICY_DECISION(decision);
    const gchar* uri =
        webkit_uri_response_get_uri(webkit_response_policy_decision_get_response(response));
    if (webkit_response_policy_decision_is_main_frame_main_resource(response) &&
        (uri == nullptr || !stays_in_app(uri))) {
      webkit_policy_decision_ignore(decision);
      return TRUE;
    }
    return FALSE;
  }
  auto* navigation = WEBKIT_NAVIGATION_POLICY_DECISION(decision);
  WebKitNavigationAction* action =
      webkit_navigation_policy_decision_get_navigation_action(navigation);
  const gchar* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  if (uri == nullptr) {
    webkit_policy_decision_ignore(decision);
    return TRUE;
  }
  if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && stays_in_app(uri)) {
    webkit_policy_decision_use(decision);
    return TRUE;
  }
  if (opens_externally(uri) && webkit_navigation_action_is_user_gesture(action)) {
    GtkWidget* toplevel = gtk_widget_get_toplevel(GTK_WIDGET(view));
    gtk_show_uri_on_window(GTK_IS_WINDOW(toplevel) ? GTK_WINDOW(toplevel) : nullptr, uri,
                           GDK_CURRENT_TIME, nullptr);
  }
  webkit_policy_decision_ignore(decision);
  return TRUE;
}

}  // namespace

void install_bridge(WebKitUserContentManager* manager, GtkPlatform& platform) {
  webkit_user_content_manager_register_script_message_handler_with_reply(manager, "ipc", kWorld);
  // Every message is answered through its reply, so the signal is handled.
  connect(manager, "script-message-with-reply-received::ipc",
          [&platform](WebKitUserContentManager*, JSCValue* value,
                      WebKitScriptMessageReply* reply) -> gboolean {
            on_message(platform, value, reply);
            return TRUE;
          });
  const gchar* allow[] = {"vantrel://localhost/*", nullptr};
  UserScriptPtr script(webkit_user_script_new_for_world(
      kRelay, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME, WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START,
      kWorld, allow, nullptr));
  webkit_user_content_manager_add_script(manager, script.get());
}

void install_navigation_policy(WebKitWebView* view) {
  connect(view, "decide-policy", &on_decide_policy);
}

}  // namespace vantrel::host::gtk

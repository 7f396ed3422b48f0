// Typed signal connections: a handler is a lambda, a function, or a member
// function of its owner that takes the signal's arguments, the emitting
// object first, and returns what the signal expects; no handler casts a
// user-data pointer.
//
//   connect(view, "close", [this](WebKitWebView*) { quit(); });
//   connect(view, "load-changed", *this, &GtkPlatform::on_load_changed);
//   connect(view, "decide-policy", &on_decide_policy);
//
// The handler's parameter list must match the signal's C signature (without
// the trailing user data), as for any GObject callback. The connection owns
// the handler and frees it when the object goes or the handler is
// disconnected.
#pragma once

#include <glib-object.h>

#include <utility>

namespace vantrel::host::gtk {
namespace detail {

// R(Args...) of a function pointer, or of a callable's call operator (a
// lambda's, mutable or not).
template <class Method>
struct CallSignature;
template <class C, class R, class... Args>
struct CallSignature<R (C::*)(Args...) const> {
  using type = R(Args...);
};
template <class C, class R, class... Args>
struct CallSignature<R (C::*)(Args...)> {
  using type = R(Args...);
};
template <class Fn>
struct SignatureOf {
  using type = typename CallSignature<decltype(&Fn::operator())>::type;
};
template <class R, class... Args>
struct SignatureOf<R (*)(Args...)> {
  using type = R(Args...);
};
template <class Fn>
using call_signature = typename SignatureOf<Fn>::type;

// The C callback that GLib calls (the signal's arguments, then the user data,
// which is the handler) and the notifier that frees the handler.
template <class Fn, class Signature>
struct Thunk;
template <class Fn, class R, class... Args>
struct Thunk<Fn, R(Args...)> {
  static R call(Args... args, gpointer handler) { return (*static_cast<Fn*>(handler))(args...); }
  static void release(gpointer handler, GClosure*) { delete static_cast<Fn*>(handler); }
  static void destroy(gpointer handler) { delete static_cast<Fn*>(handler); }
};

}  // namespace detail

// A closure that owns `fn` and calls it with the emission's arguments (for
// GLib calls that take a closure, like an accelerator).
template <class Fn>
GClosure* closure(Fn fn) {
  using Thunk = detail::Thunk<Fn, detail::call_signature<Fn>>;
  return g_cclosure_new(G_CALLBACK(&Thunk::call), new Fn(std::move(fn)), &Thunk::release);
}

// Connects `fn` to `signal` of `object`; answers the handler's id.
template <class Object, class Fn>
gulong connect(Object* object, const char* signal, Fn fn) {
  return g_signal_connect_closure(object, signal, closure(std::move(fn)), FALSE);
}

// Connects `method` of `owner` to `signal` of `object`; the owner outlives
// the connection.
template <class Object, class Owner, class R, class... Args>
gulong connect(Object* object, const char* signal, Owner& owner, R (Owner::*method)(Args...)) {
  return connect(object, signal,
                 [&owner, method](Args... args) -> R { return (owner.*method)(args...); });
}

// Hands `fn` to a GLib call that takes a C callback, its user data and a
// notifier that frees the data: `install(callback, data, destroy)` makes
// that call.
template <class Fn, class Install>
void pass_callback(Fn fn, Install install) {
  using Thunk = detail::Thunk<Fn, detail::call_signature<Fn>>;
  install(&Thunk::call, static_cast<gpointer>(new Fn(std::move(fn))), &Thunk::destroy);
}

}  // namespace vantrel::host::gtk

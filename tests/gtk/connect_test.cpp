/*
 * Checks how connect ties C++ callables to GObject signals. A lambda receives the signal's own
 * arguments and lives as long as the connected object, while a member function runs on the owner
 * passed with it until its handler id is disconnected. Both tests trigger handlers by changing the
 * value of a fresh GtkAdjustment, which emits before the setter returns, so no main loop runs.
 */
#include "host/gtk/connect.h"

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <memory>
#include <vector>

#include "host/gtk/gobject_ptr.h"

namespace vantrel {
namespace {

using host::gtk::connect;
using host::gtk::GObjectPtr;

// The range 0 to 100 with a page size of 0 stores the tests' values unclamped.
GObjectPtr<GtkAdjustment> adjustment() {
  return host::gtk::sink(gtk_adjustment_new(0, 0, 100, 1, 10, 0));
}

TEST(ConnectTest, ALambdaGetsTheSignalsArgumentsAndGoesWithTheObject) {
  auto object = adjustment();
  auto alive = std::make_shared<int>(0);  // held by the handler alone once connected
  std::vector<double> seen;
  connect(object.get(), "value-changed",
          [alive, &seen](GtkAdjustment* self) { seen.push_back(gtk_adjustment_get_value(self)); });
  connect(object.get(), "notify::value", [&seen](GtkAdjustment*, GParamSpec* property) {
    // The -1 marks a notification carrying the expected property name, and -2 would reveal any
    // other.
    seen.push_back(g_str_equal(g_param_spec_get_name(property), "value") ? -1 : -2);
  });
  gtk_adjustment_set_value(object.get(), 5);
  gtk_adjustment_set_value(object.get(), 7);
  EXPECT_EQ(seen, (std::vector<double>{5, -1, 7, -1}));  // GTK notifies after the change

  std::weak_ptr<int> watch = alive;
  // This leaves the copy captured by the lambda as the only owner, so the weak pointer now tracks
  // the handler's lifetime.
  alive.reset();
  EXPECT_FALSE(watch.expired()) << "the connection holds its handler";
  object.reset();
  EXPECT_TRUE(watch.expired()) << "the handler goes with the object";
}

TEST(ConnectTest, AMemberFunctionIsCalledOnItsOwnerAndADisconnectedOneIsNot) {
  struct Counter {
    int changes = 0;
    void on_changed(GtkAdjustment*) { ++changes; }
  } counter;
  auto object = adjustment();
  const gulong id = connect(object.get(), "value-changed", counter, &Counter::on_changed);
  gtk_adjustment_set_value(object.get(), 1);
  EXPECT_EQ(counter.changes, 1);
  g_signal_handler_disconnect(object.get(), id);
  gtk_adjustment_set_value(object.get(), 2);
  EXPECT_EQ(counter.changes, 1);
}

}  // namespace
}  // namespace vantrel

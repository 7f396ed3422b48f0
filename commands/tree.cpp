#include "commands/handlers.h"

namespace vantrel::commands::handlers {

Reply list_nodes(Context&, Args&) { return fail("list_nodes is not implemented yet"); }
Reply create_node(Context&, Args&) { return fail("create_node is not implemented yet"); }
Reply update_node(Context&, Args&) { return fail("update_node is not implemented yet"); }
Reply move_node(Context&, Args&) { return fail("move_node is not implemented yet"); }
Reply delete_node(Context&, Args&) { return fail("delete_node is not implemented yet"); }

}  // namespace vantrel::commands::handlers

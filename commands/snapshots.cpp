#include "commands/handlers.h"

namespace vantrel::commands::handlers {

Reply list_snapshots(Context&, Args&) { return fail("list_snapshots is not implemented yet"); }
Reply create_snapshot(Context&, Args&) { return fail("create_snapshot is not implemented yet"); }
Reply rename_snapshot(Context&, Args&) { return fail("rename_snapshot is not implemented yet"); }
Reply delete_snapshot(Context&, Args&) { return fail("delete_snapshot is not implemented yet"); }
Reply restore_snapshot(Context&, Args&) { return fail("restore_snapshot is not implemented yet"); }
Reply get_auto_snapshot_on_restore(Context&, Args&) { return fail("get_auto_snapshot_on_restore is not implemented yet"); }
Reply enable_auto_snapshot_on_restore(Context&, Args&) { return fail("enable_auto_snapshot_on_restore is not implemented yet"); }

}  // namespace vantrel::commands::handlers

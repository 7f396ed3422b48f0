#include "commands/handlers.h"

namespace vantrel::commands::handlers {

Reply get_plan_note(Context&, Args&) { return fail("get_plan_note is not implemented yet"); }
Reply set_plan_note(Context&, Args&) { return fail("set_plan_note is not implemented yet"); }
Reply get_print_settings(Context&, Args&) { return fail("get_print_settings is not implemented yet"); }
Reply set_print_settings(Context&, Args&) { return fail("set_print_settings is not implemented yet"); }
Reply get_respect_weekends(Context&, Args&) { return fail("get_respect_weekends is not implemented yet"); }
Reply set_respect_weekends(Context&, Args&) { return fail("set_respect_weekends is not implemented yet"); }
Reply export_plan(Context&, Args&) { return fail("export_plan is not implemented yet"); }
Reply import_plan(Context&, Args&) { return fail("import_plan is not implemented yet"); }
Reply read_text_file(Context&, Args&) { return fail("read_text_file is not implemented yet"); }
Reply write_text_file(Context&, Args&) { return fail("write_text_file is not implemented yet"); }
Reply app_info(Context&, Args&) { return fail("app_info is not implemented yet"); }
Reply toggle_devtools(Context&, Args&) { return fail("toggle_devtools is not implemented yet"); }
Reply reset_app_state(Context&, Args&) { return fail("reset_app_state is not implemented yet"); }

}  // namespace vantrel::commands::handlers

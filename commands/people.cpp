#include "commands/handlers.h"

namespace vantrel::commands::handlers {

Reply list_tiers(Context&, Args&) { return fail("list_tiers is not implemented yet"); }
Reply set_tiers(Context&, Args&) { return fail("set_tiers is not implemented yet"); }
Reply list_people(Context&, Args&) { return fail("list_people is not implemented yet"); }
Reply create_person(Context&, Args&) { return fail("create_person is not implemented yet"); }
Reply update_person(Context&, Args&) { return fail("update_person is not implemented yet"); }
Reply delete_person(Context&, Args&) { return fail("delete_person is not implemented yet"); }
Reply list_milestones(Context&, Args&) { return fail("list_milestones is not implemented yet"); }
Reply create_milestone(Context&, Args&) { return fail("create_milestone is not implemented yet"); }
Reply update_milestone(Context&, Args&) { return fail("update_milestone is not implemented yet"); }
Reply delete_milestone(Context&, Args&) { return fail("delete_milestone is not implemented yet"); }

}  // namespace vantrel::commands::handlers

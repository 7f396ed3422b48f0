# The seeded plan generator, shared by the benchmarks and the fuzzers (which
# are built without the benchmarks), so both include this file.
if(NOT TARGET vantrel_plan_generator)
  add_library(vantrel_plan_generator STATIC ${CMAKE_CURRENT_LIST_DIR}/plan_generator.cpp)
  target_link_libraries(vantrel_plan_generator PUBLIC vantrel_store vantrel_options)
endif()

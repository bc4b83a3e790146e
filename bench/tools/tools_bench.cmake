# The main window's message list over a real store of 100,000 messages in
# In (a burst of mails, sorts, Find in messages), each figure beside a
# baseline of the same run. Defined
# once, by the first of bench/tools and tests/tools to include it: the tests
# build it (and ctest runs it over a small store), so it builds with every
# test build; the figures come from a release build run by hand.
include_guard(GLOBAL)
add_executable(tools_bench ${CMAKE_CURRENT_LIST_DIR}/tools_bench.cpp)
kavimo_strict(tools_bench)
target_link_libraries(tools_bench PRIVATE tools mainwindow engine builtin Qt6::Widgets)

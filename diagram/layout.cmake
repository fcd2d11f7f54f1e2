# The automatic layout engine: a library of its own, with no database and no
# window, so that its tests and the layout benchmark link it alone.
include_guard(GLOBAL)
file(GLOB layout_srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/layout.cpp ${CMAKE_CURRENT_LIST_DIR}/layout_*.cpp)
add_library(diagram_layout STATIC ${layout_srcs})
target_include_directories(diagram_layout PUBLIC ${PROJECT_SOURCE_DIR})
target_link_libraries(diagram_layout PUBLIC foundation)

# Helpers shared by the subsystem folders.
#
# Every subsystem is one static library made of the .cpp files of its folder
# (and of the folders named in SUBDIRS), so that adding a module needs no edit
# here; EXCLUDE names file patterns (globs of the folder) that belong to
# another target. Includes are written from the project root:
# #include "foundation/mm.h".

function(quill_exclude_sources srcs_var)
  foreach(pattern IN LISTS ARGN)
    file(GLOB drop CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/${pattern})
    if(drop)
      list(REMOVE_ITEM ${srcs_var} ${drop})
    endif()
  endforeach()
  set(${srcs_var} ${${srcs_var}} PARENT_SCOPE)
endfunction()

function(quill_library name)
  cmake_parse_arguments(Q "" "" "SUBDIRS;LINK;EXCLUDE" ${ARGN})
  file(GLOB srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  foreach(sub IN LISTS Q_SUBDIRS)
    file(GLOB more CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/${sub}/*.cpp)
    list(APPEND srcs ${more})
  endforeach()
  quill_exclude_sources(srcs ${Q_EXCLUDE})
  add_library(${name} STATIC ${srcs})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR} ${PROJECT_BINARY_DIR}/generated)
  target_link_libraries(${name} PUBLIC ${Q_LINK})
endfunction()

# One GoogleTest binary per subsystem, from the *_test.cpp files of the
# calling folder (less the EXCLUDE patterns, and with the EXTRA sources),
# with a CTest label named after the subsystem.
function(quill_tests subsystem)
  cmake_parse_arguments(Q "" "" "LINK;EXCLUDE;EXTRA" ${ARGN})
  file(GLOB srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  quill_exclude_sources(srcs ${Q_EXCLUDE})
  list(APPEND srcs ${Q_EXTRA})
  add_executable(${subsystem}_tests ${srcs})
  target_link_libraries(${subsystem}_tests PRIVATE ${Q_LINK} GTest::gtest GTest::gmock GTest::gtest_main)
  target_compile_definitions(${subsystem}_tests PRIVATE
    QUILL_TEST_DATA="${CMAKE_CURRENT_SOURCE_DIR}")
  gtest_discover_tests(${subsystem}_tests
    DISCOVERY_MODE PRE_TEST
    PROPERTIES LABELS ${subsystem})
endfunction()

# The libraries a whole program links, lowest first: every subsystem library
# that exists so far.
function(quill_program_libraries out)
  set(libs)
  foreach(lib IN ITEMS platform resources foundation objectdb windowing graphics screens shell
      diagram model expert repository transfer reports devtools)
    if(TARGET ${lib})
      list(APPEND libs ${lib})
    endif()
  endforeach()
  set(${out} ${libs} PARENT_SCOPE)
endfunction()

# quill_fuzz_target(<name> <source> <corpus folder> RUNS <count> [LINK <target>...])
# A libFuzzer target for a loader of outside data, made only in a fuzz build
# (-DQUILL_FUZZ=ON) and run by scripts/fuzz.sh from a copy of its corpus for
# <count> inputs. Choose <count> so that all targets together run for about
# two minutes. The normal tests should replay the corpus.
function(quill_fuzz_target name source corpus)
  cmake_parse_arguments(Q "" "RUNS" "LINK" ${ARGN})
  if(NOT QUILL_FUZZ)
    return()
  endif()
  if(NOT Q_RUNS MATCHES "^[1-9][0-9]*$")
    message(FATAL_ERROR "quill_fuzz_target(${name}): RUNS takes a count of inputs")
  endif()
  cmake_path(ABSOLUTE_PATH corpus BASE_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR} NORMALIZE)
  add_executable(${name} ${source})
  set_target_properties(${name} PROPERTIES EXCLUDE_FROM_ALL OFF)
  target_compile_options(${name} PRIVATE -fsanitize=fuzzer)
  target_link_options(${name} PRIVATE -fsanitize=fuzzer)
  target_link_libraries(${name} PRIVATE ${Q_LINK})
  set_property(GLOBAL APPEND PROPERTY QUILL_FUZZ_TARGETS
    "${name}\t$<TARGET_FILE:${name}>\t${corpus}\t${Q_RUNS}")
endfunction()

# quill_fuzz_list(<file>): writes the fuzz targets, one a line, as
# "<name> <program> <corpus folder> <runs>" separated by tabs, for
# scripts/fuzz.sh.
function(quill_fuzz_list file)
  if(NOT QUILL_FUZZ)
    return()
  endif()
  get_property(targets GLOBAL PROPERTY QUILL_FUZZ_TARGETS)
  list(JOIN targets "\n" lines)
  file(GENERATE OUTPUT ${file} CONTENT "${lines}\n")
endfunction()

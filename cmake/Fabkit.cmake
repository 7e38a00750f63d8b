# Build conventions shared by every folder: one static library per source folder,
# one test program per test folder, files copied into the ready station folder.

if(FABKIT_SANITIZE STREQUAL "asan")
  # The station's wire records are byte-packed by design and read in place; x86-64 loads
  # them unaligned, so the alignment check would only flag references bound to their fields.
  add_compile_options(-fsanitize=address,undefined -fno-sanitize=alignment -fno-omit-frame-pointer
                      -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
elseif(FABKIT_SANITIZE STREQUAL "tsan")
  add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
  add_link_options(-fsanitize=thread)
endif()

function(fabkit_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra)
  if(FABKIT_WERROR)
    target_compile_options(${target} PRIVATE -Werror)
  endif()
endfunction()

# fabkit_library(<name> [SHARED] [AUTOMOC] [SOURCES ...] [DEPS ...])
# Target fk_<name> from every .cpp of the calling folder (or SOURCES).
# Headers are included from the source root: #include "foundation/Crc16.h".
function(fabkit_library name)
  cmake_parse_arguments(A "SHARED;AUTOMOC" "" "SOURCES;DEPS" ${ARGN})
  if(A_SOURCES)
    set(srcs ${A_SOURCES})
  else()
    file(GLOB srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  endif()
  if(NOT srcs)
    # A folder whose sources have not been written yet.
    add_library(fk_${name} INTERFACE)
    target_include_directories(fk_${name} INTERFACE ${PROJECT_SOURCE_DIR}/src ${PROJECT_SOURCE_DIR})
    target_link_libraries(fk_${name} INTERFACE ${A_DEPS})
    return()
  elseif(A_SHARED)
    add_library(fk_${name} SHARED ${srcs})
  else()
    add_library(fk_${name} STATIC ${srcs})
  endif()
  target_include_directories(fk_${name} PUBLIC ${PROJECT_SOURCE_DIR}/src ${PROJECT_SOURCE_DIR})
  target_link_libraries(fk_${name} PUBLIC ${A_DEPS})
  if(A_AUTOMOC)
    set_target_properties(fk_${name} PROPERTIES AUTOMOC ON)
  endif()
  fabkit_warnings(fk_${name})
endfunction()

# fabkit_test(<name> LABEL unit|ui|e2e [SOURCES ...] [DEPS ...])
# Test program test_<name>; ui and e2e programs get the offscreen application main.
function(fabkit_test name)
  cmake_parse_arguments(A "" "LABEL;TIMEOUT" "SOURCES;DEPS" ${ARGN})
  if(NOT A_LABEL)
    set(A_LABEL unit)
  endif()
  if(NOT A_TIMEOUT)
    set(A_TIMEOUT 300)
  endif()
  if(A_SOURCES)
    set(srcs ${A_SOURCES})
  else()
    file(GLOB srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  endif()
  add_executable(test_${name} ${srcs})
  target_include_directories(test_${name} PRIVATE ${PROJECT_SOURCE_DIR}/tests)
  if(A_LABEL STREQUAL "unit")
    target_link_libraries(test_${name} PRIVATE ${A_DEPS} fk_testsupport GTest::gmock GTest::gtest_main)
  else()
    target_link_libraries(test_${name} PRIVATE ${A_DEPS} fk_testsupport fk_test_appmain GTest::gmock)
  endif()
  fabkit_warnings(test_${name})
  gtest_discover_tests(test_${name}
    DISCOVERY_MODE PRE_TEST
    NO_PRETTY_VALUES
    WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}
    PROPERTIES LABELS ${A_LABEL} TIMEOUT ${A_TIMEOUT}
               ENVIRONMENT QT_QPA_PLATFORM=offscreen
               FIXTURES_REQUIRED fabkit_scratch)
  # The source, build and station folders are compiled into fk_testsupport (TestSupport.h):
  # a list-valued ENVIRONMENT does not survive test discovery.
endfunction()

# fabkit_bench(<name> [SOURCES ...] [DEPS ...])
function(fabkit_bench name)
  cmake_parse_arguments(A "" "" "SOURCES;DEPS" ${ARGN})
  if(A_SOURCES)
    set(srcs ${A_SOURCES})
  else()
    file(GLOB srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  endif()
  add_executable(bench_${name} ${srcs})
  target_link_libraries(bench_${name} PRIVATE ${A_DEPS} benchmark::benchmark benchmark::benchmark_main)
  fabkit_warnings(bench_${name})
endfunction()

# fabkit_station_file(<target> [SUBDIR dir]): a built file of the station folder. It is
# copied right after it is built and again whenever the station folder is laid out, so a
# file removed from the folder comes back with the next build.
function(fabkit_station_file target)
  cmake_parse_arguments(A "" "SUBDIR" "" ${ARGN})
  set(dest "${FABKIT_STATION_DIR}")
  if(A_SUBDIR)
    set(dest "${dest}/${A_SUBDIR}")
  endif()
  add_custom_command(TARGET ${target} POST_BUILD
    COMMAND ${CMAKE_COMMAND} -E make_directory "${dest}"
    COMMAND ${CMAKE_COMMAND} -E copy_if_different "$<TARGET_FILE:${target}>" "${dest}/"
    VERBATIM)
  set_property(GLOBAL APPEND PROPERTY FABKIT_STATION_FILES "${target}|${dest}")
  set_property(GLOBAL APPEND PROPERTY FABKIT_STATION_DEPS ${target})
endfunction()

# The station folder: kit/ (files the station edits are copied only when absent, so a
# second run continues where the first left off), then the default machine root.
function(fabkit_station_layout)
  get_property(deps GLOBAL PROPERTY FABKIT_STATION_DEPS)
  get_property(files GLOBAL PROPERTY FABKIT_STATION_FILES)
  set(copies)
  foreach(entry IN LISTS files)
    string(REPLACE "|" ";" parts "${entry}")
    list(GET parts 0 tgt)
    list(GET parts 1 dest)
    list(APPEND copies COMMAND ${CMAKE_COMMAND} -E make_directory "${dest}"
                       COMMAND ${CMAKE_COMMAND} -E copy_if_different "$<TARGET_FILE:${tgt}>" "${dest}/")
  endforeach()
  add_custom_target(station ALL
    ${copies}
    COMMAND ${CMAKE_COMMAND} -DSRC=${PROJECT_SOURCE_DIR}/kit -DDEST=${FABKIT_STATION_DIR}
            -P ${PROJECT_SOURCE_DIR}/cmake/LayoutStation.cmake
    COMMAND ${CMAKE_COMMAND} -DSRC=${PROJECT_SOURCE_DIR}/sim/machine -DDEST=${FABKIT_STATION_DIR}/machine -DKEEP_ALL=ON
            -P ${PROJECT_SOURCE_DIR}/cmake/LayoutStation.cmake
    COMMENT "Laying out the station folder at ${FABKIT_STATION_DIR}"
    VERBATIM)
  if(deps)
    add_dependencies(station ${deps})
  endif()
endfunction()

# Targets that must be built before the station folder is laid out.
function(fabkit_station_depends)
  set_property(GLOBAL APPEND PROPERTY FABKIT_STATION_DEPS ${ARGN})
endfunction()

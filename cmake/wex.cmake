# Helpers shared by every program's CMakeLists.

# Copy a built program into the staged installation's bin directory, so tests
# and the example job run it from where a user would have it.
function(wex_stage_program target)
  add_custom_command(TARGET ${target} POST_BUILD
    COMMAND ${CMAKE_COMMAND} -E make_directory "${WEX_STAGE_BIN}"
    COMMAND ${CMAKE_COMMAND} -E copy_if_different "$<TARGET_FILE:${target}>" "${WEX_STAGE_BIN}/"
    VERBATIM)
endfunction()

# Our own targets: strict warnings.
function(wex_strict target)
  target_compile_options(${target} PRIVATE ${WEX_WARNINGS})
endfunction()

# Lay out the data part of the installation tree from the repository's data/
# folder (data/<sub-path> goes to <version dir>/<sub-path>).
function(wex_stage_tree)
  file(MAKE_DIRECTORY "${WEX_STAGE_BIN}" "${WEX_STAGE_DAT}")
  file(GLOB_RECURSE data_files RELATIVE "${CMAKE_SOURCE_DIR}/data" CONFIGURE_DEPENDS "${CMAKE_SOURCE_DIR}/data/*")
  set(outputs)
  foreach(f ${data_files})
    set(out "${WEX_STAGE_VERSION_DIR}/${f}")
    add_custom_command(OUTPUT "${out}"
      COMMAND ${CMAKE_COMMAND} -E copy_if_different "${CMAKE_SOURCE_DIR}/data/${f}" "${out}"
      DEPENDS "${CMAKE_SOURCE_DIR}/data/${f}" VERBATIM)
    list(APPEND outputs "${out}")
  endforeach()
  add_custom_target(wex_stage_data ALL DEPENDS ${outputs})
endfunction()

# A GoogleTest program; its tests are registered with CTest.
function(wex_gtest name)
  cmake_parse_arguments(T "" "TIMEOUT" "SOURCES;LIBS" ${ARGN})
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 300)
  endif()
  add_executable(${name} ${T_SOURCES})
  wex_strict(${name})
  target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gtest GTest::gtest_main pthread)
  target_compile_definitions(${name} PRIVATE
    WEX_STAGE_BIN="${WEX_STAGE_BIN}"
    WEX_STAGE_VERSION_DIR="${WEX_STAGE_VERSION_DIR}"
    WEX_TEST_BIN_DIR="${CMAKE_BINARY_DIR}/tests/bin"
    WEX_SOURCE_DIR="${CMAKE_SOURCE_DIR}")
  add_dependencies(${name} wex_stage_data)
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT ${T_TIMEOUT})
endfunction()

# Add every child folder of the current one that has a CMakeLists.txt, in
# name order (test folders group their children this way).
function(wex_add_child_dirs)
  file(GLOB children RELATIVE "${CMAKE_CURRENT_SOURCE_DIR}" CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/*")
  list(SORT children)
  foreach(child ${children})
    if(IS_DIRECTORY "${CMAKE_CURRENT_SOURCE_DIR}/${child}" AND EXISTS "${CMAKE_CURRENT_SOURCE_DIR}/${child}/CMakeLists.txt")
      add_subdirectory(${child})
    endif()
  endforeach()
endfunction()

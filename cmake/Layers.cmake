# Collects the sources of one layer from its folders. The folder says the
# layer, so a new unit lands where its folder puts it; new files are picked up
# at the next build (CONFIGURE_DEPENDS), without editing a list.
function(ombrelle_collect out)
  set(result)
  foreach(dir IN LISTS ARGN)
    file(GLOB_RECURSE found CONFIGURE_DEPENDS
         ${CMAKE_SOURCE_DIR}/src/${dir}/*.cpp
         ${CMAKE_SOURCE_DIR}/src/${dir}/*.h
         ${CMAKE_SOURCE_DIR}/src/${dir}/*.qrc)
    list(APPEND result ${found})
  endforeach()
  set(${out} ${result} PARENT_SCOPE)
endfunction()

# The test program of a test folder: tests_FOLDER, run through the shared main
# of tests/common, linked against the layers through one shared library and
# reusing one precompiled header (tests/CMakeLists.txt).
function(ombrelle_test_program out dir)
  file(RELATIVE_PATH folder ${CMAKE_SOURCE_DIR}/tests ${dir})
  string(REPLACE "/" "_" program "tests_${folder}")
  set(${out} ${program} PARENT_SCOPE)
endfunction()

function(ombrelle_add_test_program dir)
  ombrelle_test_program(program ${dir})
  add_executable(${program})
  target_link_libraries(${program} PRIVATE ombrelle_testmain)
  target_precompile_headers(${program} REUSE_FROM ombrelle_testmain)
endfunction()

# Adds one Qt Test class to its folder's program and under CTest, run without
# a display and with its own data folder so that tests never touch the user's
# settings. The test file's name, the program's first argument, picks the
# class. DEPENDS names programs the test runs.
function(ombrelle_add_test name)
  cmake_parse_arguments(T "" "" "SOURCES;LIBS;DEPENDS" ${ARGN})
  ombrelle_test_program(program ${CMAKE_CURRENT_SOURCE_DIR})
  target_sources(${program} PRIVATE ${T_SOURCES})
  # The layers come from the shared library; their archives as well would put
  # a second copy of every singleton into the program.
  list(REMOVE_ITEM T_LIBS ombrelle_platform ombrelle_core ombrelle_ui)
  target_link_libraries(${program} PRIVATE ${T_LIBS})
  if(T_DEPENDS)
    add_dependencies(${program} ${T_DEPENDS})
  endif()
  list(GET T_SOURCES 0 entry)
  get_filename_component(entry ${entry} NAME_WE)
  add_test(NAME ${name} COMMAND ${program} ${entry})
  set(home ${CMAKE_BINARY_DIR}/testhome/${name})
  file(MAKE_DIRECTORY ${home})
  set_tests_properties(${name} PROPERTIES
      ENVIRONMENT "QT_QPA_PLATFORM=offscreen;XDG_DATA_HOME=${home}/data;XDG_CONFIG_HOME=${home}/config"
      TIMEOUT 300)
endfunction()

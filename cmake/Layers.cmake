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

# Adds one Qt Test program under CTest, run without a display and with its
# own data folder so that tests never touch the user's settings.
function(ombrelle_add_test name)
  cmake_parse_arguments(T "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS} Qt6::Test)
  target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR}/src ${CMAKE_SOURCE_DIR}/tests)
  target_compile_definitions(${name} PRIVATE
      OMBRELLE_TEST_DATA="${CMAKE_SOURCE_DIR}/tests/data"
      OMBRELLE_BINARY_DIR="${CMAKE_BINARY_DIR}")
  add_test(NAME ${name} COMMAND ${name})
  set(home ${CMAKE_BINARY_DIR}/testhome/${name})
  file(MAKE_DIRECTORY ${home})
  set_tests_properties(${name} PROPERTIES
      ENVIRONMENT "QT_QPA_PLATFORM=offscreen;XDG_DATA_HOME=${home}/data;XDG_CONFIG_HOME=${home}/config"
      TIMEOUT 300)
endfunction()

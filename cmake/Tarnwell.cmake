# A library per source folder: every .cpp below it is compiled in, so files can be
# added without touching the build. EXCLUDE takes a regular expression for sources that
# belong to another target (a sub-folder built on its own).
function(tarnwell_library target dir)
  cmake_parse_arguments(ARG "" "EXCLUDE" "PUBLIC_LIBS;PRIVATE_LIBS" ${ARGN})
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS "${dir}/*.cpp" "${dir}/*.h")
  list(FILTER sources EXCLUDE REGEX "/fuzz/")
  if(ARG_EXCLUDE)
    list(FILTER sources EXCLUDE REGEX "${ARG_EXCLUDE}")
  endif()
  set(compiled ${sources})
  list(FILTER compiled INCLUDE REGEX "\\.cpp$")
  if(NOT compiled)
    # A folder that has no code yet still offers its include path and links.
    add_library(${target} INTERFACE)
    target_include_directories(${target} INTERFACE "${PROJECT_SOURCE_DIR}/src" "${PROJECT_BINARY_DIR}/generated")
    target_link_libraries(${target} INTERFACE ${ARG_PUBLIC_LIBS})
    return()
  endif()
  add_library(${target} STATIC ${sources})
  target_include_directories(${target} PUBLIC "${PROJECT_SOURCE_DIR}/src" "${PROJECT_BINARY_DIR}/generated")
  target_link_libraries(${target} PUBLIC ${ARG_PUBLIC_LIBS} PRIVATE tarnwell_warnings ${ARG_PRIVATE_LIBS})
endfunction()

# One Qt Test executable per *Test.cpp in a test folder, registered with CTest under
# the folder's name, e.g. runner/ScriptSplitterTest.
function(tarnwell_tests dir)
  cmake_parse_arguments(ARG "" "" "LIBS;ENVIRONMENT;LABELS" ${ARGN})
  file(GLOB_RECURSE tests CONFIGURE_DEPENDS "${dir}/*Test.cpp")
  file(RELATIVE_PATH area "${PROJECT_SOURCE_DIR}/tests" "${dir}")
  foreach(test_source IN LISTS tests)
    get_filename_component(name "${test_source}" NAME_WE)
    string(REPLACE "/" "_" prefix "${area}")
    set(target "test_${prefix}_${name}")
    add_executable(${target} "${test_source}")
    target_link_libraries(${target} PRIVATE tarnwell_testsupport tarnwell_warnings Qt6::Test ${ARG_LIBS})
    add_test(NAME "${area}/${name}" COMMAND ${target})
    set_tests_properties("${area}/${name}" PROPERTIES
      ENVIRONMENT "QT_QPA_PLATFORM=offscreen;${ARG_ENVIRONMENT}"
      LABELS "${area};${ARG_LABELS}"
      TIMEOUT 300)
  endforeach()
endfunction()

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
  # The QML modules describe the view models they register by QML_FOREIGN from these
  # files; without them the modules' .qmltypes name the types but none of their members,
  # and qmllint cannot check a binding.
  qt_extract_metatypes(${target})
endfunction()

# One Qt Test executable per *Test.cpp in a test folder, named by its folder below tests/
# (target test_sql_tds_TdsCommandTest, CTest name sql/tds/TdsCommandTest), so that
# `ctest -R sql/tds` finds a folder's tests. The label is the area that registers them.
# ONLY and EXCLUDE take a regular expression over the sources, so that one folder can
# register a few of its tests with other libraries; SUPPORT names the test kit to link
# (the whole kit by default).
function(tarnwell_tests dir)
  cmake_parse_arguments(ARG "" "ONLY;EXCLUDE;SUPPORT" "LIBS;ENVIRONMENT;LABELS" ${ARGN})
  file(GLOB_RECURSE tests CONFIGURE_DEPENDS "${dir}/*Test.cpp")
  if(ARG_ONLY)
    list(FILTER tests INCLUDE REGEX "${ARG_ONLY}")
  endif()
  if(ARG_EXCLUDE)
    list(FILTER tests EXCLUDE REGEX "${ARG_EXCLUDE}")
  endif()
  if(NOT ARG_SUPPORT)
    set(ARG_SUPPORT tarnwell_testsupport)
  endif()
  file(RELATIVE_PATH area "${PROJECT_SOURCE_DIR}/tests" "${dir}")
  foreach(test_source IN LISTS tests)
    get_filename_component(name "${test_source}" NAME_WE)
    get_filename_component(test_dir "${test_source}" DIRECTORY)
    file(RELATIVE_PATH folder "${PROJECT_SOURCE_DIR}/tests" "${test_dir}")
    string(REPLACE "/" "_" prefix "${folder}")
    set(target "test_${prefix}_${name}")
    add_executable(${target} "${test_source}")
    target_link_libraries(${target} PRIVATE ${ARG_SUPPORT} tarnwell_warnings Qt6::Test ${ARG_LIBS})
    add_test(NAME "${folder}/${name}" COMMAND ${target})
    set_tests_properties("${folder}/${name}" PROPERTIES
      ENVIRONMENT "QT_QPA_PLATFORM=offscreen;${ARG_ENVIRONMENT}"
      LABELS "${area};${ARG_LABELS}"
      TIMEOUT 300)
  endforeach()
endfunction()

# A static QML module from every .qml, .cpp, .h, .svg and .png below the calling folder
# (globbed, so adding a file needs no edit); every .qml under singletons/ is a singleton.
#   tarnwell_qml_module(target URI Some.Module LIBS libraries...)
function(tarnwell_qml_module target)
  cmake_parse_arguments(ARG "" "URI" "LIBS" ${ARGN})
  set(dir "${CMAKE_CURRENT_SOURCE_DIR}")
  file(GLOB_RECURSE qml_files CONFIGURE_DEPENDS RELATIVE "${dir}" "${dir}/*.qml")
  file(GLOB_RECURSE cpp_sources CONFIGURE_DEPENDS RELATIVE "${dir}" "${dir}/*.cpp" "${dir}/*.h")
  file(GLOB_RECURSE resource_files CONFIGURE_DEPENDS RELATIVE "${dir}" "${dir}/*.svg" "${dir}/*.png")
  foreach(qml_file IN LISTS qml_files)
    if(qml_file MATCHES "^singletons/")
      set_source_files_properties("${qml_file}" PROPERTIES QT_QML_SINGLETON_TYPE TRUE)
    endif()
  endforeach()

  string(REPLACE "." "/" uri_path "${ARG_URI}")
  # The modules this one's types build on, so tooling resolves their base types.
  set(dependencies QtQuick)
  foreach(lib IN LISTS ARG_LIBS)
    if(TARGET ${lib})
      get_target_property(lib_uri ${lib} TARNWELL_QML_URI)
      if(lib_uri)
        list(APPEND dependencies ${lib_uri})
      endif()
    endif()
  endforeach()
  qt_add_library(${target} STATIC)
  qt_add_qml_module(${target}
    URI ${ARG_URI}
    VERSION 1.0
    DEPENDENCIES ${dependencies}
    # Under a folder named as the URI, so QML tooling finds the module in the build.
    OUTPUT_DIRECTORY "${PROJECT_BINARY_DIR}/qml/${uri_path}"
    QML_FILES ${qml_files}
    SOURCES ${cpp_sources}
    RESOURCES ${resource_files}
  )

  # The generated type registration includes the headers of QML-exposed C++ types by file
  # name alone, so every folder that holds a header is an include folder of the module.
  set(header_dirs "")
  foreach(source IN LISTS cpp_sources)
    if(source MATCHES "\\.h$")
      get_filename_component(header_dir "${dir}/${source}" DIRECTORY)
      list(APPEND header_dirs "${header_dir}")
    endif()
  endforeach()
  list(REMOVE_DUPLICATES header_dirs)

  target_include_directories(${target} PUBLIC "${PROJECT_SOURCE_DIR}/src" "${PROJECT_BINARY_DIR}/generated"
    PRIVATE ${header_dirs})
  target_link_libraries(${target} PUBLIC ${ARG_LIBS} Qt6::Quick Qt6::QuickControls2 QCoro6::Core
    PRIVATE tarnwell_warnings)

  # What the module's lint test reads; tarnwell_qml_lint_tests registers it.
  list(TRANSFORM qml_files PREPEND "${dir}/" OUTPUT_VARIABLE lint_files)
  get_target_property(lint_resources ${target} _qt_generated_qrc_files)
  set_target_properties(${target} PROPERTIES
    TARNWELL_QML_URI "${ARG_URI}"
    TARNWELL_QML_DIR "${dir}"
    TARNWELL_QML_LINT_FILES "${lint_files}"
    TARNWELL_QML_LINT_RESOURCES "${lint_resources}")
  set_property(GLOBAL APPEND PROPERTY TARNWELL_QML_MODULES ${target})
endfunction()

# A CTest test per QML module, qml/<URI>, that runs qmllint over the module's files with
# the build's import paths, as the module's <target>_qmllint target does. qmllint exits
# non-zero on any warning, and the categories it only reports by default (unused imports,
# multi-line strings) are raised to warnings, so any finding fails the test. It reads the
# .qmltypes files the build writes, so it runs against a built tree.
function(tarnwell_qml_lint_tests)
  get_property(modules GLOBAL PROPERTY TARNWELL_QML_MODULES)
  foreach(module IN LISTS modules)
    get_target_property(uri ${module} TARNWELL_QML_URI)
    get_target_property(dir ${module} TARNWELL_QML_DIR)
    get_target_property(files ${module} TARNWELL_QML_LINT_FILES)
    get_target_property(resources ${module} TARNWELL_QML_LINT_RESOURCES)
    set(resource_args "")
    foreach(resource IN LISTS resources)
      list(APPEND resource_args --resource "${resource}")
    endforeach()
    add_test(NAME "qml/${uri}"
      COMMAND Qt6::qmllint --bare
        -I "${PROJECT_BINARY_DIR}/qml" -I "${QT6_INSTALL_PREFIX}/${QT6_INSTALL_QML}"
        --unused-imports warning --multiline-strings warning
        ${resource_args} ${files}
      WORKING_DIRECTORY "${dir}")
    set_tests_properties("qml/${uri}" PROPERTIES LABELS "qml" TIMEOUT 300)
  endforeach()
endfunction()

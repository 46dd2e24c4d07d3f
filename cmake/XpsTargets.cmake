# Helpers shared by the build's folders.

# A filter module: a shared library loaded through the platform's module loader.
# Everything is hidden but the three COM server entry points, so every module keeps
# its own copy of the base library's globals.
function(xps_add_filter_module name)
  add_library(${name} MODULE ${ARGN})
  set_target_properties(${name} PROPERTIES
    CXX_VISIBILITY_PRESET hidden
    VISIBILITY_INLINES_HIDDEN ON
    PREFIX "lib"
    LIBRARY_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR}/lib)
  target_link_libraries(${name} PRIVATE base xpsplatform)
  # DllMain lives in the base library; pull it out of the archive.
  target_link_options(${name} PRIVATE
    "LINKER:--undefined=DllMain"
    "LINKER:--version-script=${XPS_MODULE_EXPORTS_MAP}")
  # A fuzz build's sanitizer runtimes live in the executable that loads the module.
  if(NOT XPS_FUZZ)
    target_link_options(${name} PRIVATE "LINKER:--no-undefined")
  endif()
  set_property(TARGET ${name} APPEND PROPERTY LINK_DEPENDS ${XPS_MODULE_EXPORTS_MAP})
endfunction()
set(XPS_MODULE_EXPORTS_MAP ${CMAKE_CURRENT_LIST_DIR}/module-exports.map CACHE INTERNAL "")

# A GoogleTest executable registered with ctest.
#   xps_add_test(NAME SOURCES a.cpp b.cpp LIBS lib1 lib2 [LABELS l] [FIXTURES f])
function(xps_add_test name)
  cmake_parse_arguments(T "" "" "SOURCES;LIBS;LABELS;FIXTURES" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gtest GTest::gmock GTest::gtest_main Threads::Threads)
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/tests)
  set(props TIMEOUT 300)
  if(T_LABELS)
    list(APPEND props LABELS "${T_LABELS}")
  endif()
  if(T_FIXTURES)
    list(APPEND props FIXTURES_REQUIRED "${T_FIXTURES}")
  endif()
  gtest_discover_tests(${name}
    WORKING_DIRECTORY ${PROJECT_BINARY_DIR}
    DISCOVERY_TIMEOUT 60
    PROPERTIES ${props})
endfunction()

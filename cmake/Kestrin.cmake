# kestrin_add_library(<target> [DEPS <libs>...])
# One static library per source folder; every .cpp/.h below it is part of it,
# except in subfolders that have a CMakeLists.txt of their own: those are
# libraries of their own. A folder with headers only makes an interface library.
function(kestrin_add_library target)
  cmake_parse_arguments(ARG "" "" "DEPS" ${ARGN})
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS
    ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.h)
  file(GLOB_RECURSE nested_lists ${CMAKE_CURRENT_SOURCE_DIR}/*/CMakeLists.txt)
  foreach(nested ${nested_lists})
    get_filename_component(nested_dir ${nested} DIRECTORY)
    list(FILTER sources EXCLUDE REGEX "^${nested_dir}/")
  endforeach()
  set_property(GLOBAL APPEND PROPERTY KESTRIN_LIBRARIES ${target})
  set(compiled ${sources})
  list(FILTER compiled INCLUDE REGEX "\\.cpp$")
  if(compiled)
    add_library(${target} STATIC ${sources})
    target_include_directories(${target} PUBLIC ${PROJECT_SOURCE_DIR}/src)
    target_link_libraries(${target} PUBLIC ${ARG_DEPS})
  else()
    add_library(${target} INTERFACE ${sources})
    target_include_directories(${target} INTERFACE ${PROJECT_SOURCE_DIR}/src)
    target_link_libraries(${target} INTERFACE ${ARG_DEPS})
  endif()
  set_property(TARGET ${target} PROPERTY KESTRIN_SOURCE_DIR ${CMAKE_CURRENT_SOURCE_DIR})
endfunction()

# kestrin_write_library_links(<file>)
# Writes, at generation time, one line per library made by
# kestrin_add_library: its name, its source folder and its direct links, as
# the build resolved them. The layering test reads it.
function(kestrin_write_library_links file)
  get_property(libraries GLOBAL PROPERTY KESTRIN_LIBRARIES)
  set(content "")
  foreach(library ${libraries})
    get_target_property(type ${library} TYPE)
    get_target_property(folder ${library} KESTRIN_SOURCE_DIR)
    if(type STREQUAL "INTERFACE_LIBRARY")
      set(links "$<TARGET_PROPERTY:${library},INTERFACE_LINK_LIBRARIES>")
    else()
      set(links "$<TARGET_PROPERTY:${library},LINK_LIBRARIES>")
    endif()
    string(APPEND content "${library}\t${folder}\t${links}\n")
  endforeach()
  file(GENERATE OUTPUT ${file} CONTENT "${content}")
endfunction()

# kestrin_add_subdirectories(<folders>...)
# Adds each folder that holds a library's CMakeLists.txt; the places kept for
# areas still to be filled in join the build once they have one.
function(kestrin_add_subdirectories)
  foreach(folder ${ARGN})
    if(EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/${folder}/CMakeLists.txt)
      add_subdirectory(${folder})
    endif()
  endforeach()
endfunction()

# kestrin_test_executables(<out-var> LIBS <libs>...)
# Builds every *Tests.cpp in the calling folder as one Qt Test executable
# and hands back their names.
function(kestrin_test_executables out)
  cmake_parse_arguments(ARG "" "" "LIBS" ${ARGN})
  file(GLOB test_sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*Tests.cpp)
  set(names "")
  foreach(source ${test_sources})
    get_filename_component(name ${source} NAME_WE)
    add_executable(${name} ${source})
    target_link_libraries(${name} PRIVATE ${ARG_LIBS} KestrinTestSupport Qt6::Test)
    list(APPEND names ${name})
  endforeach()
  set(${out} ${names} PARENT_SCOPE)
endfunction()

# kestrin_add_tests(LABEL <label> LIBS <libs>...)
# Every *Tests.cpp in the calling folder becomes one Qt Test executable,
# registered with CTest under the given label and run headless, with the
# media back end the program chooses.
function(kestrin_add_tests)
  cmake_parse_arguments(ARG "" "LABEL" "LIBS" ${ARGN})
  kestrin_test_executables(names LIBS ${ARG_LIBS})
  foreach(name ${names})
    add_test(NAME ${name} COMMAND ${name})
    set_tests_properties(${name} PROPERTIES
      LABELS ${ARG_LABEL}
      # As the program does: Qt's GStreamer media back end gives no frames here.
      ENVIRONMENT "QT_QPA_PLATFORM=offscreen;QT_MEDIA_BACKEND=ffmpeg"
      TIMEOUT 120)
  endforeach()
endfunction()

# kestrin_add_desktop_tests(LABEL <label> [SCREEN <w>x<h>] [SCALE <factor>] LIBS <libs>...)
# As kestrin_add_tests, for tests that need a real desktop: each runs in a
# private one (tests/support/desktop/run-in-desktop.sh: its own session bus,
# Xvfb, openbox and the accessibility bus, switched on), on Qt's X11 platform
# with Qt's accessibility on, and may show the test window program, whose
# path it finds in KESTRIN_TEST_WINDOW. SCREEN sets the screen's size in
# pixels (1920x1080 unless given), SCALE the Qt scale factor the tests run at.
function(kestrin_add_desktop_tests)
  cmake_parse_arguments(ARG "" "LABEL;SCREEN;SCALE" "LIBS" ${ARGN})
  kestrin_test_executables(names LIBS ${ARG_LIBS})
  set(environment "QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1;QT_MEDIA_BACKEND=ffmpeg;KESTRIN_TEST_WINDOW=$<TARGET_FILE:kestrin_test_window>")
  if(ARG_SCREEN)
    list(APPEND environment "KESTRIN_DESKTOP_SCREEN=${ARG_SCREEN}")
  endif()
  if(ARG_SCALE)
    list(APPEND environment "QT_SCALE_FACTOR=${ARG_SCALE}")
  endif()
  foreach(name ${names})
    add_dependencies(${name} kestrin_test_window)
    add_test(NAME ${name}
      COMMAND ${PROJECT_SOURCE_DIR}/tests/support/desktop/run-in-desktop.sh $<TARGET_FILE:${name}>)
    set_tests_properties(${name} PROPERTIES
      LABELS ${ARG_LABEL}
      ENVIRONMENT "${environment}"
      # The script sets QT_QPA_PLATFORM=xcb itself, whatever ctest was started with.
      TIMEOUT 120)
  endforeach()
endfunction()

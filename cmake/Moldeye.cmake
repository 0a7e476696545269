# Helpers shared by every folder's CMakeLists.

# The folders bottom first, from scripts/layers.txt (the one place that order is written).
file(STRINGS ${PROJECT_SOURCE_DIR}/scripts/layers.txt _me_layer_lines)
set(ME_LAYERS)
foreach(_line ${_me_layer_lines})
  if(_line MATCHES "^[a-z_0-9]+$")
    list(APPEND ME_LAYERS ${_line})
  endif()
endforeach()

# me_library(<name> [DEPS ...]) builds lib me_<name> from every source in the calling folder
# (main.cpp excluded), public include dir = the folder's parent, so code includes "net/session.h".
# A folder's library links only the libraries of folders below it.
function(me_library name)
  cmake_parse_arguments(ARG "" "" "DEPS;EXCLUDE" ${ARGN})
  list(FIND ME_LAYERS ${name} _mine)
  foreach(_dep ${ARG_DEPS})
    if(_mine GREATER_EQUAL 0 AND _dep MATCHES "^me_([a-z_0-9]+)$")
      list(FIND ME_LAYERS ${CMAKE_MATCH_1} _theirs)
      if(_theirs GREATER _mine)
        message(FATAL_ERROR "me_${name} links ${_dep}, a folder above it (order: scripts/layers.txt)")
      endif()
    endif()
  endforeach()
  file(GLOB _src CONFIGURE_DEPENDS
       ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.h ${CMAKE_CURRENT_SOURCE_DIR}/*.c
       ${CMAKE_CURRENT_SOURCE_DIR}/*.qrc)
  list(FILTER _src EXCLUDE REGEX "/main\\.cpp$")
  foreach(ex ${ARG_EXCLUDE})
    list(FILTER _src EXCLUDE REGEX "/${ex}$")
  endforeach()
  if(_src)
    add_library(me_${name} STATIC ${_src})
    target_include_directories(me_${name} PUBLIC ${PROJECT_SOURCE_DIR} ${PROJECT_BINARY_DIR}/generated)
    target_link_libraries(me_${name} PUBLIC ${ARG_DEPS})
  else()
    # Folder with no code yet: an interface target keeps the link lines of its users stable.
    add_library(me_${name} INTERFACE)
    target_include_directories(me_${name} INTERFACE ${PROJECT_SOURCE_DIR} ${PROJECT_BINARY_DIR}/generated)
    target_link_libraries(me_${name} INTERFACE ${ARG_DEPS})
  endif()
endfunction()

set(ME_QT Qt5::Core Qt5::Gui Qt5::Widgets Qt5::Sql Qt5::Network Qt5::Xml Qt5::Charts Qt5::SerialPort)
set(ME_WRAP ${PROJECT_SOURCE_DIR}/scripts/netns-run.sh)
set(ME_XVFB ${PROJECT_SOURCE_DIR}/scripts/xvfb-wrap.sh)
set(ME_RIG ${PROJECT_SOURCE_DIR}/scripts/netns-rig.sh)
set(ME_FENCE ${PROJECT_SOURCE_DIR}/scripts/fence-run.sh)

# me_test(<name> SOURCES ... LIBS ... [LABELS unit|gui|netns|e2e] [QT] [TIMEOUT s] [ARGS ...] [RIG ...]
#         [ENV VAR=value ...] [RUN_SERIAL])
# me_test(<name> PROGRAM <target> ...)   a second ctest entry for a program made by an earlier
#                                          me_test (for instance under XVFB_SIZE=1024x768x24 in ENV)
# me_test(<name> COMMAND <command ...> ...)   a ctest entry that runs a script or program as given
# The one way to add a ctest entry (scripts/check-tests.sh fails on any other add_test): every
# entry runs inside the fence (scripts/fence-run.sh, outermost: the host read-only, a private /tmp),
# then in a private network, process and IPC namespace (scripts/netns-run.sh), whatever its label.
# QT: main() creates a QApplication (offscreen unless gui). gui: under a private Xvfb server.
# RIG <rig options>: the program runs in the station namespace of scripts/netns-rig.sh (for
# instance RIG --peers 2), with veth pairs to peer namespaces; implies label netns.
function(me_test name)
  cmake_parse_arguments(ARG "QT;RUN_SERIAL" "TIMEOUT;PROGRAM" "SOURCES;LIBS;LABELS;ARGS;RIG;ENV;COMMAND" ${ARGN})
  if(ARG_SOURCES)
    add_executable(${name} ${ARG_SOURCES})
    if(ARG_QT)
      target_link_libraries(${name} PRIVATE me_testsupport_qtmain)
    else()
      target_link_libraries(${name} PRIVATE me_testsupport_main)
    endif()
    target_link_libraries(${name} PRIVATE me_testsupport ${ARG_LIBS} GTest::gtest GTest::gmock)
    set(_cmd $<TARGET_FILE:${name}> ${ARG_ARGS})
  elseif(ARG_PROGRAM)
    set(_cmd $<TARGET_FILE:${ARG_PROGRAM}> ${ARG_ARGS})
  elseif(ARG_COMMAND)
    set(_cmd ${ARG_COMMAND})
  else()
    message(FATAL_ERROR "me_test(${name}) needs SOURCES, PROGRAM or COMMAND")
  endif()
  if(ARG_RIG AND NOT "netns" IN_LIST ARG_LABELS)
    list(APPEND ARG_LABELS netns)
  endif()
  if(NOT ARG_LABELS)
    set(ARG_LABELS unit)
  endif()
  if(ARG_RIG)
    set(_cmd ${ME_RIG} ${ARG_RIG} -- ${_cmd})
  endif()
  # The X server inside the test's own network namespace: its sockets (also the abstract ones)
  # are seen by no other test, so parallel tests never meet on a display number.
  if("gui" IN_LIST ARG_LABELS)
    set(_cmd ${ME_XVFB} ${_cmd})
  endif()
  set(_cmd ${ME_WRAP} ${_cmd})
  # Outermost: the host's file systems are read-only for the test and all it starts.
  set(_cmd ${ME_FENCE} ${_cmd})
  add_test(NAME ${name} COMMAND ${_cmd})
  if(NOT ARG_TIMEOUT)
    set(ARG_TIMEOUT 300)
  endif()
  # TIMEOUT is the limit on a quiet machine; ctest's hard limit is a multiple of it that only ends
  # a hang (cmake/TestTimeLimits.cmake, through tests/timelimits, read after every entry).
  set_property(GLOBAL APPEND PROPERTY ME_TEST_TIME_LIMITS "${name}" "${ARG_TIMEOUT}")
  set(_env "ME_SOURCE_DIR=${PROJECT_SOURCE_DIR}" "ME_BINARY_DIR=${PROJECT_BINARY_DIR}"
           "ME_WORKDIR_TEMPLATE=${PROJECT_BINARY_DIR}/workdir")
  if(NOT "gui" IN_LIST ARG_LABELS)
    list(APPEND _env "QT_QPA_PLATFORM=offscreen")
  endif()
  # Safety net for every test, and every station it starts: the station's shell commands are
  # only recorded, and its serial port and lamp device lead to paths that do not exist. A test
  # that needs something else sets it itself.
  list(APPEND _env "MOLDEYE_SHELL_DRYRUN=${PROJECT_BINARY_DIR}/test-shell-commands.log"
                   "MOLDEYE_SERIAL_PREFIX=${PROJECT_BINARY_DIR}/no-serial-port/ttyS"
                   "MOLDEYE_LED_DEVICE=${PROJECT_BINARY_DIR}/no-led-device" ${ARG_ENV})
  set_tests_properties(${name} PROPERTIES LABELS "${ARG_LABELS}" TIMEOUT ${ARG_TIMEOUT}
                       ENVIRONMENT "${_env}")
  if(ARG_RUN_SERIAL)
    set_tests_properties(${name} PROPERTIES RUN_SERIAL TRUE)
  endif()
endfunction()

# me_bench(<name> SOURCES ... LIBS ...)
function(me_bench name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} benchmark::benchmark benchmark::benchmark_main)
endfunction()

# me_sqlite_database(<built .db> <.sql>): builds a database file from SQL at build time.
function(me_sqlite_database built sql)
  find_program(SQLITE3_PROGRAM sqlite3 REQUIRED)
  get_filename_component(_name ${built} NAME)
  add_custom_command(OUTPUT ${built}
    COMMAND ${CMAKE_COMMAND} -E rm -f ${built}
    COMMAND ${SQLITE3_PROGRAM} -bail ${built} ".read ${sql}"
    DEPENDS ${sql}
    COMMENT "Building default ${_name}"
    VERBATIM)
endfunction()

# The working-directory template: build/workdir holds everything a fresh station directory needs
# (images, default databases, agent configuration, help pages). Folders add their files by
# attaching their own custom targets:  add_dependencies(workdir <target>)  whose commands write
# below ${ME_WORKDIR}. scripts/layout.sh copies the template to a real working directory.
set(ME_WORKDIR ${PROJECT_BINARY_DIR}/workdir)
add_custom_target(workdir ALL COMMAND ${CMAKE_COMMAND} -E make_directory ${ME_WORKDIR})

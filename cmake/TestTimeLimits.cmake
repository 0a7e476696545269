# Run by ctest (not by CMake) each time it starts: gives every ctest entry a hard time limit that
# only ends a hang and never decides a verdict. A test's verdict comes from its own bounds, which
# grow with the machine's load while they wait (tests/support/eventwait.h: up to 12 times the
# quiet machine's); ctest, which fixes its limits once as it starts, cannot follow the load, so its
# limit is what those bounds could still allow: 12 times the entry's TIMEOUT (me_test's, the limit
# on a quiet machine), at most 30 minutes (the longest entries, a screen tour and the station's
# life, take 100 s on a quiet machine: 20 minutes at the clock's slowest). A hang then still ends
# in time for the rest of a CI run of 90 minutes (the whole suite took under 30).
# ME_TEST_TIME_LIMITS holds name, seconds, name, seconds, ...
#
# ME_TEST_TIMEOUT_SCALE (for instance 1 or 50) sets the factor instead, with no ceiling: 1 finds
# the tests that come near their quiet limit, a large one suits a run under valgrind.
#
# Whole numbers only in CMake: the factor is kept in hundredths.
function(_me_hundredths text out)
  if(text MATCHES "^([0-9]+)(\\.([0-9]*))?$")
    string(SUBSTRING "${CMAKE_MATCH_3}00" 0 2 _frac)
    math(EXPR _v "${CMAKE_MATCH_1} * 100 + 1${_frac} - 100")
    set(${out} ${_v} PARENT_SCOPE)
  else()
    set(${out} -1 PARENT_SCOPE)
  endif()
endfunction()

function(_me_decimal hundredths out)
  math(EXPR _whole "${hundredths} / 100")
  math(EXPR _frac "${hundredths} % 100 + 100")
  string(SUBSTRING "${_frac}" 1 2 _frac)
  set(${out} "${_whole}.${_frac}" PARENT_SCOPE)
endfunction()

function(_me_test_time_limits)
  set(_why "")
  if(DEFINED ENV{ME_TEST_TIMEOUT_SCALE} AND NOT "$ENV{ME_TEST_TIMEOUT_SCALE}" STREQUAL "")
    _me_hundredths("$ENV{ME_TEST_TIMEOUT_SCALE}" _scale)
    if(_scale LESS_EQUAL 0)
      message(FATAL_ERROR "ME_TEST_TIMEOUT_SCALE=$ENV{ME_TEST_TIMEOUT_SCALE} is not a positive number")
    endif()
    set(_why "ME_TEST_TIMEOUT_SCALE")
  else()
    # The most the tests' own bounds stretch, and the ceiling that keeps a hang inside a CI run.
    set(_scale 1200)
    set(_ceiling 1800)
    set(_why "hangs only: the tests' own bounds follow the load; at most ${_ceiling} s")
  endif()
  _me_decimal(${_scale} _s)
  message("test time limits: ${_s} times the quiet machine's (${_why})")
  set(_list ${ME_TEST_TIME_LIMITS})
  list(LENGTH _list _n)
  set(_i 0)
  while(_i LESS _n)
    list(GET _list ${_i} _name)
    math(EXPR _i "${_i} + 1")
    list(GET _list ${_i} _seconds)
    math(EXPR _i "${_i} + 1")
    math(EXPR _limit "(${_seconds} * ${_scale} + 99) / 100")
    if(DEFINED _ceiling AND _limit GREATER _ceiling)
      set(_limit ${_ceiling})
    endif()
    set_tests_properties(${_name} PROPERTIES TIMEOUT ${_limit})
  endwhile()
endfunction()

_me_test_time_limits()

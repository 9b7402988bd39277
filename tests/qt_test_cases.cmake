# Run after a QtTest program is built (cmake -P): asks the program for its
# test functions and writes one ctest case per function into OUTPUT, each
# running that function alone, offscreen.
#   PROGRAM  the test program
#   PREFIX   put before each function's name to make the case's name
#   OUTPUT   the file that ctest includes
# The program lists what it would run, so a function added to the class is a
# case of its own at the next build, and none runs twice.
# Leaks are the test runs' business, not the listing's: a sanitizer build
# must not fail to build over what Qt keeps until exit.
execute_process(
  COMMAND ${CMAKE_COMMAND} -E env QT_QPA_PLATFORM=offscreen ASAN_OPTIONS=detect_leaks=0
          "${PROGRAM}" -functions
  OUTPUT_VARIABLE listing
  ERROR_VARIABLE errors
  RESULT_VARIABLE result
  TIMEOUT 60)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "${PROGRAM} -functions failed (${result}):\n${errors}")
endif()

string(REPLACE "\n" ";" lines "${listing}")
set(cases "")
set(count 0)
foreach(line IN LISTS lines)
  if(line MATCHES "^([A-Za-z_][A-Za-z0-9_]*)\\(\\)$")
    set(name "${PREFIX}${CMAKE_MATCH_1}")
    string(APPEND cases "add_test([==[${name}]==] [==[${PROGRAM}]==] ${CMAKE_MATCH_1})\n"
           "set_tests_properties([==[${name}]==] PROPERTIES ENVIRONMENT QT_QPA_PLATFORM=offscreen)\n")
    math(EXPR count "${count} + 1")
  endif()
endforeach()
if(count EQUAL 0)
  message(FATAL_ERROR "${PROGRAM} -functions listed no test function:\n${listing}")
endif()
file(WRITE "${OUTPUT}" "${cases}")

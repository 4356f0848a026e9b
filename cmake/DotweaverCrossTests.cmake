# Included by tests/CMakeLists.txt when cross-compiling (the Windows build,
# whose programs run under Wine). Each GoogleTest program is registered as one
# test instead of one test per case: discovering and starting the emulator
# once per case would cost minutes, once per program costs seconds. ctest
# runs each program through CMAKE_CROSSCOMPILING_EMULATOR.
function(gtest_discover_tests target)
  cmake_parse_arguments(arg "" "DISCOVERY_TIMEOUT;TEST_PREFIX;TEST_SUFFIX;WORKING_DIRECTORY"
                        "EXTRA_ARGS;PROPERTIES" ${ARGN})
  # The program name alone: its cases run inside this one test.
  set(name ${target})
  add_test(NAME ${name} COMMAND ${target} --gtest_brief=1 ${arg_EXTRA_ARGS})
  if(arg_WORKING_DIRECTORY)
    set_tests_properties(${name} PROPERTIES WORKING_DIRECTORY ${arg_WORKING_DIRECTORY})
  endif()
  if(arg_PROPERTIES)
    set_tests_properties(${name} PROPERTIES ${arg_PROPERTIES})
  endif()
  set_property(TEST ${name} APPEND PROPERTY LABELS windows)
endfunction()

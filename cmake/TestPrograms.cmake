# The test programs of a folder, under one naming rule: the program is <folder>_tests, or
# <folder>_<what>_tests beside it, and ctest names each of its tests <folder>.<Suite>.<Test>.
#
#   vitrano_add_tests(<folder> [WHAT <what>] SOURCES <source>... LINKS <library>...
#                     [DEFINITIONS <definition>...] [SLOW <Suite.Test>...]
#                     [DISCOVERY <gtest_discover_tests argument>...])
#
# The program links the folder's test helpers (vitrano_test_helpers) when the folder has any. SLOW
# names tests that take much of a run: they get the ctest label "slow", so that `ctest -LE slow`
# leaves them out of a quick local run (the presets and test.sh run every label). DISCOVERY passes
# its arguments on to gtest_discover_tests (PROPERTIES TIMEOUT 120, ...). Sets <folder>_tests (or
# <folder>_<what>_tests) to the program's name in the caller.
function(vitrano_add_tests folder)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "WHAT" "SOURCES;LINKS;DEFINITIONS;SLOW;DISCOVERY")
  if(arg_WHAT)
    set(program ${folder}_${arg_WHAT}_tests)
  else()
    set(program ${folder}_tests)
  endif()
  add_executable(${program} ${arg_SOURCES})
  target_link_libraries(${program} PRIVATE ${arg_LINKS})
  if(TARGET vitrano_${folder}_test_helpers)
    target_link_libraries(${program} PRIVATE vitrano_${folder}_test_helpers)
  endif()
  if(arg_DEFINITIONS)
    target_compile_definitions(${program} PRIVATE ${arg_DEFINITIONS})
  endif()
  if(arg_SLOW)
    list(JOIN arg_SLOW ":" slow)
    gtest_discover_tests(${program} DISCOVERY_TIMEOUT 120 TEST_PREFIX "${folder}." TEST_FILTER "-${slow}"
                         ${arg_DISCOVERY})
    # The label joins the PROPERTIES given, which come last in DISCOVERY when at all.
    if("PROPERTIES" IN_LIST arg_DISCOVERY)
      set(slow_discovery ${arg_DISCOVERY} LABELS slow)
    else()
      set(slow_discovery ${arg_DISCOVERY} PROPERTIES LABELS slow)
    endif()
    gtest_discover_tests(${program} DISCOVERY_TIMEOUT 120 TEST_PREFIX "${folder}." TEST_FILTER "${slow}"
                         ${slow_discovery})
  else()
    gtest_discover_tests(${program} DISCOVERY_TIMEOUT 120 TEST_PREFIX "${folder}." ${arg_DISCOVERY})
  endif()
  set(${program} ${program} PARENT_SCOPE)
endfunction()

# vitrano_test_helpers(<folder> [LINKS <library>...]): the INTERFACE library
# vitrano_<folder>_test_helpers, which shows the headers of <folder>/tests ("archive/tests/
# ZipReading.h") to the folder's test programs and to the tests of other folders that link it, and
# to nothing shipped.
function(vitrano_test_helpers folder)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "" "LINKS")
  add_library(vitrano_${folder}_test_helpers INTERFACE)
  vitrano_own_headers(vitrano_${folder}_test_helpers ${folder}/tests)
  if(arg_LINKS)
    target_link_libraries(vitrano_${folder}_test_helpers INTERFACE ${arg_LINKS})
  endif()
endfunction()

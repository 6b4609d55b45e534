# Build helpers shared by the layer directories, the tests and the benchmarks.

# nexal__batch_sources(<target>)
# With NEXAL_UNITY on (the default, and every tree the scripts build), the
# target's sources are compiled eight at a time, one file including them in
# turn: the headers the eight share (the standard library, OpenSSL,
# GoogleTest, the layer's own) are parsed once, and their inline code
# generated once, instead of eight times, which takes less than half the
# time. Every tree batches the same files together, so what one compiles,
# the others do. Names a file keeps to itself (static, an unnamed
# namespace) must then differ between the files of one folder. A file that
# misses an include an earlier file of its batch provides compiles, until a
# file added to or removed from its folder moves the batches: a file
# includes what it uses. A file that needs OpenSSL's old interface defines
# OPENSSL_SUPPRESS_DEPRECATED before its first include, which a batch would
# make too late: such a file is compiled on its own.
function(nexal__batch_sources target)
  if(NOT NEXAL_UNITY)
    return()
  endif()
  set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE 8)
  get_target_property(sources ${target} SOURCES)
  foreach(source IN LISTS sources)
    if(source MATCHES "\\.cc$")
      file(STRINGS ${source} old_interface REGEX "^#define OPENSSL_SUPPRESS_DEPRECATED")
      if(old_interface)
        set_source_files_properties(${source} TARGET_DIRECTORY ${target} PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
      endif()
    endif()
  endforeach()
endfunction()

# nexal__fuzz_coverage(<target>)
# In the fuzz tree, the target's objects report libFuzzer's coverage: the
# code the fuzz targets reach, not the test programs (see CMakeLists.txt).
function(nexal__fuzz_coverage target)
  if(NEXAL_FUZZ)
    target_compile_options(${target} PRIVATE -fsanitize=fuzzer-no-link)
  endif()
endfunction()

# nexal__libfuzzer_program(<target> <sources>...)
# A libFuzzer program of the fuzz tree: its objects report coverage and it
# links libFuzzer's main. Every fuzz target is made so, and so is the canary
# of tests/CMakeLists.txt, whose case checks that they end at an
# UndefinedBehaviorSanitizer report.
function(nexal__libfuzzer_program target)
  add_executable(${target} ${ARGN})
  nexal__fuzz_coverage(${target})
  target_link_options(${target} PRIVATE -fsanitize=fuzzer)
endfunction()

# nexal_add_library(<target> [DEPS <libraries>...])
# One layer of the library: an object library from every .cc file of the
# calling directory and of its folders, so a layer is one unit however its
# sources are grouped. DEPS names the outside libraries the layer calls
# (OpenSSL ...). The layers do not link each other: nexal_gather_library
# puts all their objects into the one library nexal.
function(nexal_add_library target)
  cmake_parse_arguments(ARG "" "" "DEPS" ${ARGN})
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cc)
  if(NOT sources)
    # A layer whose first sources have not arrived yet adds nothing.
    return()
  endif()
  add_library(${target} OBJECT ${sources})
  nexal__batch_sources(${target})
  nexal__fuzz_coverage(${target})
  target_include_directories(${target} PUBLIC ${PROJECT_SOURCE_DIR})
  target_link_libraries(${target} PUBLIC ${ARG_DEPS} Threads::Threads)
  set_property(GLOBAL APPEND PROPERTY NEXAL_LIBRARY_TARGETS ${target})
  set_property(GLOBAL APPEND PROPERTY NEXAL_LIBRARY_DEPS ${ARG_DEPS})
endfunction()

# nexal_gather_library(<target>)
# The one static library of every layer's objects. A single archive is
# scanned once and the linker resolves calls between its members in any
# direction, so a program names it once, whichever layers it uses.
function(nexal_gather_library target)
  get_property(layers GLOBAL PROPERTY NEXAL_LIBRARY_TARGETS)
  get_property(deps GLOBAL PROPERTY NEXAL_LIBRARY_DEPS)
  list(REMOVE_DUPLICATES deps)
  set(objects)
  foreach(layer IN LISTS layers)
    list(APPEND objects $<TARGET_OBJECTS:${layer}>)
  endforeach()
  add_library(${target} STATIC ${objects})
  target_include_directories(${target} PUBLIC ${PROJECT_SOURCE_DIR})
  target_link_libraries(${target} PUBLIC ${deps} Threads::Threads)
endfunction()

# nexal__library_up_to(<layer> <variable>)
# Sets <variable> to the static library of the layers up to <layer>,
# nexal_upto_<layer>, made on first use from the same objects as nexal; for
# the top of the library, and for a name that is no layer of it (app,
# support), nexal itself. A program linked with it cannot reach a higher
# layer: such a call fails at link time.
function(nexal__library_up_to layer variable)
  get_property(layers GLOBAL PROPERTY NEXAL_LIBRARY_TARGETS)
  list(FIND layers nexal_${layer} rank)
  list(LENGTH layers count)
  math(EXPR top "${count} - 1")
  if(rank EQUAL -1 OR rank EQUAL top)
    set(${variable} nexal PARENT_SCOPE)
    return()
  endif()
  if(NOT TARGET nexal_upto_${layer})
    get_property(deps GLOBAL PROPERTY NEXAL_LIBRARY_DEPS)
    list(REMOVE_DUPLICATES deps)
    list(SUBLIST layers 0 ${rank} lower)
    set(objects)
    foreach(lib IN LISTS lower ITEMS nexal_${layer})
      list(APPEND objects $<TARGET_OBJECTS:${lib}>)
    endforeach()
    add_library(nexal_upto_${layer} STATIC EXCLUDE_FROM_ALL ${objects})
    target_include_directories(nexal_upto_${layer} PUBLIC ${PROJECT_SOURCE_DIR})
    target_link_libraries(nexal_upto_${layer} PUBLIC ${deps} Threads::Threads)
  endif()
  set(${variable} nexal_upto_${layer} PARENT_SCOPE)
endfunction()

# nexal__cheap_test_code(<target>)
# Test code is most of what the build compiles, and most of each test
# source's time goes to parsing GoogleTest and to optimising its macros'
# expansions, none of which makes a test run faster: every test source gets
# the framework as a precompiled header and is not optimised (-O0 after the
# build type's flags; the library it tests keeps them). Not -O1: at -O1 the
# compiler's flow analysis warns about string copies that are sound.
function(nexal__cheap_test_code target)
  target_precompile_headers(${target} PRIVATE <gtest/gtest.h> <cstring> <string> <vector>)
  target_compile_options(${target} PRIVATE -O0)
endfunction()

# nexal__thread_stress_sources(<variable> <sources> <patterns>)
# Sets <variable> to the sources that define a case of the patterns
# (Suite.Case, where * stands for any part of a name), and fails when a
# pattern matches no case, so that a renamed stress case is not left out
# unseen. The ThreadSanitizer tree builds a test program from these alone:
# it runs only the stress cases, and the whole programs took a third of its
# build.
function(nexal__thread_stress_sources variable sources patterns)
  set(found)
  foreach(pattern IN LISTS patterns)
    if(NOT pattern MATCHES "^([A-Za-z0-9_*]+)\\.([A-Za-z0-9_*]+)$")
      message(FATAL_ERROR "THREAD_STRESS ${pattern}: not of the form Suite.Case")
    endif()
    string(REPLACE "*" "[A-Za-z0-9_]*" suite "${CMAKE_MATCH_1}")
    string(REPLACE "*" "[A-Za-z0-9_]*" case "${CMAKE_MATCH_2}")
    set(matched FALSE)
    foreach(source IN LISTS sources)
      file(STRINGS ${source} cases REGEX "^TEST(_F)?\\(${suite}, *${case}\\)")
      if(cases)
        list(APPEND found ${source})
        set(matched TRUE)
      endif()
    endforeach()
    if(NOT matched)
      message(FATAL_ERROR "THREAD_STRESS ${pattern}: no case of ${CMAKE_CURRENT_SOURCE_DIR} matches")
    endif()
  endforeach()
  list(REMOVE_DUPLICATES found)
  set(${variable} ${found} PARENT_SCOPE)
endfunction()

# nexal_add_tests(<name> [LIBS <targets>...] [SUPPORT <files>...]
#                 [THREAD_STRESS <patterns>...])
# One GoogleTest executable tests_<name> from every *_test.cc of the calling
# directory and its folders, linked with the LIBS and the layers of the
# library up to <name> (see nexal__library_up_to: the tests of a layer
# cannot call a higher one; LIBS nexal links the whole library instead);
# the cases are listed to ctest when ctest runs, labelled <name>.
# THREAD_STRESS names, as GoogleTest's filter patterns (Suite.Threads*), the
# cases that run threads on objects they share: their races show only under
# ThreadSanitizer. Those cases also carry the label thread_stress, and the
# target nexal_thread_stress builds every binary that holds some, so that
# the test command builds and runs just them in the ThreadSanitizer tree
# (NEXAL_TSAN), where such a binary is made of the sources that hold them
# alone: a new stress case joins by its pattern here.
# Every <folder>/fuzz/<target>_fuzz.cc becomes fuzz_<target>: a libFuzzer
# binary when NEXAL_FUZZ is on, otherwise a replay of the corpus beside it,
# <folder>/fuzz/corpus/<target>; ctest replays the corpus as one case either
# way; it links as the tests do. The tests are built in both trees, so that
# one sanitizer tree serves the sanitizer tests and the fuzz targets.
# <folder>/fuzz/<target>.options, in libFuzzer's options form, holds the
# options scripts/fuzz.sh runs the target with: its max_len, the longest
# input the target takes, where that is not 4096.
function(nexal_add_tests name)
  cmake_parse_arguments(ARG "" "" "LIBS;SUPPORT;THREAD_STRESS" ${ARGN})
  # A layer named in LIBS is already in the library linked; linking its
  # objects again would define every symbol twice.
  list(FILTER ARG_LIBS EXCLUDE REGEX "^nexal_")
  # LIBS nexal: tests whose layer reaches the top of the library through a
  # seam header link the whole library; scripts/check_layers.sh holds their
  # objects to the seam instead of the linker.
  if("nexal" IN_LIST ARG_LIBS)
    list(REMOVE_ITEM ARG_LIBS nexal)
    set(library nexal)
  else()
    nexal__library_up_to(${name} library)
  endif()
  # The quick seed sets up the random generator of crypto: the tests of the
  # layers below it have none to seed.
  set(quick_seed $<TARGET_OBJECTS:nexal_test_quick_seed>)
  list(FIND NEXAL_LAYERS ${name} rank)
  list(FIND NEXAL_LAYERS crypto crypto_rank)
  if(rank GREATER -1 AND rank LESS crypto_rank)
    set(quick_seed)
  endif()
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*_test.cc)
  if(ARG_THREAD_STRESS)
    nexal__thread_stress_sources(stress_sources "${sources}" "${ARG_THREAD_STRESS}")
    if(NEXAL_TSAN)
      set(sources ${stress_sources})
    endif()
  endif()
  if(sources)
    add_executable(tests_${name} ${sources} ${ARG_SUPPORT} ${quick_seed})
    target_link_libraries(tests_${name} PRIVATE ${ARG_LIBS} ${library} GTest::gmock_main)
    target_include_directories(tests_${name} PRIVATE ${PROJECT_SOURCE_DIR}/tests)
    nexal__cheap_test_code(tests_${name})
    nexal__batch_sources(tests_${name})
    # Each case's process seeds its generator quickly (tests/support/quick_seed.cc)
    # and reads what the openssl tool made for the run's earlier cases from
    # the run's cache, emptied before the first case (tests/support/tool_cache.h).
    get_property(tool_cache GLOBAL PROPERTY NEXAL_TEST_TOOL_CACHE)
    set(case_properties ENVIRONMENT NEXAL_TEST_QUICK_SEED=1
                        ENVIRONMENT_MODIFICATION NEXAL_TEST_TOOL_CACHE=set:${tool_cache}
                        FIXTURES_REQUIRED nexal_tool_cache)
    # With stress cases, two listings, the stress cases and the others, so
    # that every case is listed once. A listing writes a list in PROPERTIES
    # out as words of their own, so the second label is added by a file
    # that ctest reads after the listings, to the stress cases' names.
    set(others)
    if(ARG_THREAD_STRESS)
      list(JOIN ARG_THREAD_STRESS ":" stress)
      set(others "-${stress}")
      gtest_discover_tests(tests_${name} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 120 TEST_FILTER "${stress}"
                           TEST_LIST tests_${name}_STRESS PROPERTIES LABELS ${name} ${case_properties})
      set(labels ${CMAKE_CURRENT_BINARY_DIR}/tests_${name}_thread_stress.cmake)
      file(WRITE ${labels} "if(tests_${name}_STRESS)\n"
                           "  set_tests_properties(\${tests_${name}_STRESS} PROPERTIES LABELS \"${name};thread_stress\")\n"
                           "endif()\n")
      set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${labels})
      if(NOT TARGET nexal_thread_stress)
        add_custom_target(nexal_thread_stress)
      endif()
      add_dependencies(nexal_thread_stress tests_${name})
    endif()
    gtest_discover_tests(tests_${name} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 120 TEST_FILTER "${others}"
                         PROPERTIES LABELS ${name} ${case_properties})
  endif()
  file(GLOB_RECURSE fuzzers CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*_fuzz.cc)
  foreach(fuzzer IN LISTS fuzzers)
    get_filename_component(stem ${fuzzer} NAME_WE)
    get_filename_component(fuzz_dir ${fuzzer} DIRECTORY)
    string(REGEX REPLACE "_fuzz$" "" stem ${stem})
    set(corpus ${fuzz_dir}/corpus/${stem})
    if(NEXAL_FUZZ)
      nexal__libfuzzer_program(fuzz_${stem} ${fuzzer})
      # The program, its corpus and its libFuzzer options (scripts/fuzz.sh).
      set_property(GLOBAL APPEND PROPERTY NEXAL_FUZZ_TARGETS
                   "$<TARGET_FILE:fuzz_${stem}>=${corpus}=${fuzz_dir}/${stem}.options")
      # libFuzzer runs every input of the corpus once and, with no runs
      # asked for, stops there: the same replay as the ordinary build's.
      add_test(NAME fuzz_replay_${stem} COMMAND fuzz_${stem} -runs=0 ${corpus})
    else()
      # The replay's main is compiled once, in tests/CMakeLists.txt.
      add_executable(fuzz_${stem} ${fuzzer} $<TARGET_OBJECTS:nexal_fuzz_replay>)
      add_test(NAME fuzz_replay_${stem} COMMAND fuzz_${stem} ${corpus})
    endif()
    target_link_libraries(fuzz_${stem} PRIVATE ${ARG_LIBS} ${library})
    target_include_directories(fuzz_${stem} PRIVATE ${PROJECT_SOURCE_DIR}/tests)
  endforeach()
endfunction()

# Gives a layer's test binary the one key set of the build, which
# tests/support makes once with the openssl tool (see its CMakeLists.txt):
# the set's directory as NEXAL_TEST_KEY_DIR and as the definition named
# DEFINE. RSA_BITS (rsa<bits>.pem), EC (ec.pem, P-256) and EC_CURVES (P-384
# is p384.pem) name the keys the tests read; each must be in the set, so a
# test never waits for a file that no rule makes.
function(nexal_test_keys name)
  cmake_parse_arguments(KEYS "EC" "DEFINE" "RSA_BITS;EC_CURVES" ${ARGN})
  if(NOT TARGET tests_${name})
    return()
  endif()
  get_property(key_dir GLOBAL PROPERTY NEXAL_TEST_KEY_DIR)
  get_property(key_files GLOBAL PROPERTY NEXAL_TEST_KEY_FILES)
  if(NOT key_dir)
    message(FATAL_ERROR "nexal_test_keys(${name}): tests/support has not made the key set")
  endif()
  set(wanted)
  foreach(bits IN LISTS KEYS_RSA_BITS)
    list(APPEND wanted rsa${bits})
  endforeach()
  if(KEYS_EC)
    list(APPEND wanted ec)
  endif()
  foreach(curve IN LISTS KEYS_EC_CURVES)
    string(TOLOWER ${curve} file)
    string(REPLACE "-" "" file ${file})
    list(APPEND wanted ${file})
  endforeach()
  foreach(file IN LISTS wanted)
    if(NOT ${key_dir}/${file}.pem IN_LIST key_files)
      message(FATAL_ERROR "nexal_test_keys(${name}): the key set has no ${file}.pem")
    endif()
  endforeach()
  add_dependencies(tests_${name} nexal_test_key_set)
  target_compile_definitions(tests_${name} PRIVATE NEXAL_TEST_KEY_DIR="${key_dir}")
  if(KEYS_DEFINE AND NOT KEYS_DEFINE STREQUAL "NEXAL_TEST_KEY_DIR")
    target_compile_definitions(tests_${name} PRIVATE ${KEYS_DEFINE}="${key_dir}")
  endif()
endfunction()

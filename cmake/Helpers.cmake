# ovra_test(NAME SOURCES... LIBS ...): a test program run by ctest.
function(ovra_test name)
  cmake_parse_arguments(T "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${T_SOURCES} ${T_UNPARSED_ARGUMENTS})
  target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gmock GTest::gtest GTest::gtest_main Threads::Threads)
  # Started by hand, it finds the sources and samples by itself (TestSupport.h).
  target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR}/tools/testsupport)
  target_compile_definitions(${name} PRIVATE OVRA_TEST_SOURCE_DIR="${CMAKE_SOURCE_DIR}")
  add_test(NAME ${name} COMMAND ${name})
  set_tests_properties(${name} PROPERTIES ENVIRONMENT "OVRA_SAMPLES=${CMAKE_SOURCE_DIR}/samples;OVRA_SOURCE_DIR=${CMAKE_SOURCE_DIR}")
endfunction()

# ovra_platform_library(NAME SOURCES... LIBS ...): a shared stand-in library with its
# include/ folder public.
function(ovra_platform_library name)
  cmake_parse_arguments(L "" "" "SOURCES;LIBS;PRIVATE_LIBS" ${ARGN})
  add_library(${name} SHARED ${L_SOURCES} ${L_UNPARSED_ARGUMENTS})
  target_include_directories(${name} PUBLIC ${CMAKE_CURRENT_SOURCE_DIR}/include)
  target_link_libraries(${name} PUBLIC ${L_LIBS} PRIVATE ${L_PRIVATE_LIBS})
endfunction()

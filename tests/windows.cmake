# The tests of the Windows build, run under Wine: the unit tests that mean
# the same on Windows, the Win32 platform tests, and the end-to-end tests
# of palvorn.exe beside the Win32 test host. Included by tests/CMakeLists.txt.

# GoogleTest from Debian's sources, built with the same cross compiler.
set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
set(CMAKE_POLICY_DEFAULT_CMP0069 NEW)
set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
add_subdirectory(/usr/src/googletest ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL SYSTEM)
set_target_properties(gtest gtest_main PROPERTIES INTERPROCEDURAL_OPTIMIZATION OFF)
target_compile_options(gtest PRIVATE -w)
target_compile_options(gtest_main PRIVATE -w)
include(GoogleTest)

# Every test program runs under Wine through a wrapper that gives this
# build its own prefix; one fixture starts that prefix's server, another
# ends it after the last test. The wrapper starts the loader of the build's
# own width: where both are installed, Debian's wine starts the 32-bit one
# first, which refuses a 64-bit preload (libfaketime) with a message on the
# program's console. The 32-bit loader takes a fixed clock of the tests'
# own instead (tests/support/time64_clock.c), a 32-bit Linux library.
if(CMAKE_SIZEOF_VOID_P EQUAL 8)
  find_program(PALVORN_WINE_LOADER NAMES wine64 wine HINTS /usr/lib/wine REQUIRED)
  set(PALVORN_TIME64_CLOCK "")
else()
  find_program(PALVORN_WINE_LOADER NAMES wine HINTS /usr/lib/wine REQUIRED)
  find_program(PALVORN_LINUX_CC gcc REQUIRED)
  execute_process(COMMAND ${PALVORN_LINUX_CC} -m32 -shared -x c -o /dev/null -
                  INPUT_FILE /dev/null RESULT_VARIABLE m32 OUTPUT_QUIET ERROR_QUIET)
  if(NOT m32 EQUAL 0)
    message(FATAL_ERROR "The 32-bit build's tests need gcc -m32 (Debian: gcc-multilib)")
  endif()
  # Preloaded through ld.so's $LIB, so that each process of the run takes
  # the clock of its own width: the 32-bit loader this library, a 64-bit
  # process it starts (conhost.exe) the tests' libfaketime.
  set(clock_dir ${CMAKE_BINARY_DIR}/fixed-clock)
  set(time64_clock_source ${CMAKE_CURRENT_SOURCE_DIR}/support/time64_clock.c)
  set(time64_clock ${clock_dir}/lib/i386-linux-gnu/libclock.so)
  file(MAKE_DIRECTORY ${clock_dir}/lib/i386-linux-gnu ${clock_dir}/lib/x86_64-linux-gnu)
  file(CREATE_LINK /usr/lib/x86_64-linux-gnu/faketime/libfaketime.so.1
       ${clock_dir}/lib/x86_64-linux-gnu/libclock.so SYMBOLIC)
  add_custom_command(OUTPUT ${time64_clock}
    COMMAND ${PALVORN_LINUX_CC} -m32 -shared -fPIC -O2 -Wall -Wextra -Wconversion -Werror
            -o ${time64_clock} ${time64_clock_source}
    DEPENDS ${time64_clock_source}
    COMMENT "Building the 32-bit Wine loader's fixed clock")
  add_custom_target(time64_clock ALL DEPENDS ${time64_clock})
  set(PALVORN_TIME64_CLOCK "${clock_dir}/$LIB/libclock.so")
endif()
find_program(PALVORN_WINESERVER wineserver PATHS /usr/lib/wine /usr/bin REQUIRED)
set(PALVORN_WINE_PREFIX ${CMAKE_BINARY_DIR}/wine-prefix)
configure_file(${CMAKE_SOURCE_DIR}/cmake/wine-run.sh.in ${CMAKE_BINARY_DIR}/wine-run.sh
               FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE
                                WORLD_READ WORLD_EXECUTE @ONLY)
set(wine_run ${CMAKE_BINARY_DIR}/wine-run.sh)
set(CMAKE_CROSSCOMPILING_EMULATOR ${wine_run})

add_test(NAME wine.start COMMAND ${wine_run} --start)
set_tests_properties(wine.start PROPERTIES FIXTURES_SETUP wine)
add_test(NAME wine.stop COMMAND ${wine_run} --stop)
set_tests_properties(wine.stop PROPERTIES FIXTURES_CLEANUP wine)
# Then what libfaketime left of the prefix's processes, which the stop kills.
find_program(DEBIAN_PYTHON NAMES python3 PATHS /usr/bin NO_DEFAULT_PATH)
add_test(NAME faketime.leftovers
         COMMAND ${DEBIAN_PYTHON} ${CMAKE_CURRENT_SOURCE_DIR}/e2e/faketime_leftovers.py)
set_tests_properties(faketime.leftovers PROPERTIES FIXTURES_CLEANUP wine DEPENDS wine.stop)

# Unit tests on the real platform. The POSIX-only ones (the Linux file
# services and screen, the fcntl lock peers) stay in the Linux build; the
# Win32 layer has its own under platform/win32.
file(GLOB unit_sources CONFIGURE_DEPENDS
  ${CMAKE_CURRENT_SOURCE_DIR}/areas/*_test.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/config/*_test.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/listing/*_test.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/platform/win32/*_test.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/text/byte_lanes_test.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/text/text_file_test.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/text/text_routines_test.cpp)
add_executable(unit_tests ${unit_sources} support/temp_dir.cpp)
target_include_directories(unit_tests PRIVATE ${CMAKE_CURRENT_SOURCE_DIR})
target_link_libraries(unit_tests PRIVATE palvorn_core palvorn_win32 GTest::gtest GTest::gtest_main)
# The test programs are asked for their tests when CTest starts, not when
# they are built: a build runs nothing under Wine, so it leaves no Wine
# server behind, and the tests' own wine.stop ends the one CTest starts.
gtest_discover_tests(unit_tests DISCOVERY_TIMEOUT 60 DISCOVERY_MODE PRE_TEST
                     PROPERTIES FIXTURES_REQUIRED wine)

file(GLOB fake_sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/fake/*_test.cpp)
file(GLOB fake_platform CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/platform/fake/*.cpp)
add_executable(fake_tests ${fake_sources} ${fake_platform})
target_include_directories(fake_tests PRIVATE ${CMAKE_CURRENT_SOURCE_DIR})
target_link_libraries(fake_tests PRIVATE palvorn_core GTest::gtest GTest::gtest_main)
gtest_discover_tests(fake_tests DISCOVERY_TIMEOUT 60 DISCOVERY_MODE PRE_TEST
                     PROPERTIES FIXTURES_REQUIRED wine)

# The test host, the Win32 program that holds files beside palvorn.
add_executable(palvorn_host host/host.cpp)
target_link_options(palvorn_host PRIVATE -municode)
set_target_properties(palvorn_host PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR})

# End-to-end tests of palvorn.exe. PALVORN_LINUX, when given, is the Linux
# build's palvorn, whose list the Windows build's must equal.
set(PALVORN_LINUX "" CACHE FILEPATH "The Linux build's palvorn, to compare lists with")
file(GLOB windows_e2e CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/e2e/windows*_test.py)
set(windows_e2e_environment
  "PALVORN_EXE=$<TARGET_FILE:palvorn>"
  "PALVORN_HOST=$<TARGET_FILE:palvorn_host>"
  "PALVORN_WINE=${wine_run}"
  "PALVORN_LINUX=${PALVORN_LINUX}"
  "PALVORN_SOURCE=${CMAKE_SOURCE_DIR}"
  "PALVORN_BUILD=${CMAKE_BINARY_DIR}"
  "PALVORN_CPACK=${CMAKE_CPACK_COMMAND}"
  "PALVORN_OBJDUMP=${CMAKE_OBJDUMP}"
  "PALVORN_WINDRES=${CMAKE_RC_COMPILER}")
foreach(test ${windows_e2e})
  get_filename_component(name ${test} NAME_WE)
  get_filename_component(file ${test} NAME)
  add_test(NAME e2e.${name}
           COMMAND ${DEBIAN_PYTHON} -m unittest discover -v -s ${CMAKE_CURRENT_SOURCE_DIR}/e2e -p ${file})
  set_tests_properties(e2e.${name} PROPERTIES
    ENVIRONMENT "${windows_e2e_environment}"
    FIXTURES_REQUIRED wine
    TIMEOUT 300)
endforeach()

# Shared compile settings: every target of ours links kestrova_flags, and nothing else sets flags.
# Warnings are errors in the presets that CI and developers use; a packager's or user's newer compiler
# may warn about things ours does not, and should still build.
option(KESTROVA_WARNINGS_AS_ERRORS "Treat compiler warnings as errors" OFF)
add_library(kestrova_flags INTERFACE)
target_compile_features(kestrova_flags INTERFACE cxx_std_20)
set(CMAKE_CXX_EXTENSIONS OFF)

if(MSVC)
  target_compile_options(kestrova_flags INTERFACE /W4 /permissive- /utf-8 /Zc:__cplusplus
                                                  $<$<BOOL:${KESTROVA_WARNINGS_AS_ERRORS}>:/WX>)
  target_compile_definitions(kestrova_flags INTERFACE NOMINMAX WIN32_LEAN_AND_MEAN UNICODE _UNICODE)
else()
  target_compile_options(kestrova_flags INTERFACE -Wall -Wextra -Wpedantic
                                                  $<$<BOOL:${KESTROVA_WARNINGS_AS_ERRORS}>:-Werror>)
  if(WIN32)
    target_compile_definitions(kestrova_flags INTERFACE NOMINMAX WIN32_LEAN_AND_MEAN UNICODE _UNICODE)
  endif()
endif()

if(KESTROVA_BUILD_FUZZERS)
  target_compile_options(kestrova_flags INTERFACE -fsanitize=fuzzer-no-link)
endif()

if(KESTROVA_SANITIZE)
  list(JOIN KESTROVA_SANITIZE "," _kestrova_sanitizers)
  target_compile_options(kestrova_flags INTERFACE -fsanitize=${_kestrova_sanitizers} -fno-omit-frame-pointer)
  target_link_options(kestrova_flags INTERFACE -fsanitize=${_kestrova_sanitizers})
  if("undefined" IN_LIST KESTROVA_SANITIZE)
    target_compile_options(kestrova_flags INTERFACE -fno-sanitize-recover=undefined)
  endif()
  # ThreadSanitizer does not model memory fences, and GCC refuses them under it. Asio fences each handler
  # call; the simulator runs every connection's handlers on that connection's one thread, and hands work
  # across threads through Asio's locked queues, which ThreadSanitizer does see.
  if("thread" IN_LIST KESTROVA_SANITIZE)
    target_compile_definitions(kestrova_flags INTERFACE BOOST_ASIO_DISABLE_FENCED_BLOCK)
  endif()
  # GCC's may-be-uninitialized analysis misfires on instrumented, optimised code (std::regex and
  # std::variant in the standard library); the plain build keeps the warning.
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    target_compile_options(kestrova_flags INTERFACE -Wno-maybe-uninitialized)
  endif()
endif()

# Code that only tests run (the tests, the simulated client, benchmarks and fuzzers) carries line tables
# only: enough for every sanitizer report and backtrace to name files and lines, at two thirds of the
# compile time that full debug information costs at -O1 and -O2. The program's own libraries keep full
# debug information. With UNOPTIMISED (the tests' own folder) that code is also optimised less wherever
# no benchmark is built (the sanitizer and Windows builds), while the program's libraries under test stay
# as optimised as before: unoptimised under the sanitizers, which check it just as well, in two thirds of
# the compile time; -O1 in a release build (the Windows one), whose linker takes longer over the seven
# times larger unoptimised objects than the compiler saves. Where benchmarks are built it stays as it is,
# since they measure against the tests' own servers. Called at the top of those folders.
#   kestrova_test_code([UNOPTIMISED])
function(kestrova_test_code)
  cmake_parse_arguments(K "UNOPTIMISED" "" "" ${ARGN})
  if(MSVC)
    return()
  endif()
  add_compile_options($<$<CONFIG:RelWithDebInfo,Debug>:-g1>)
  if(K_UNOPTIMISED AND NOT KESTROVA_BUILD_BENCHMARKS)
    add_compile_options($<IF:$<CONFIG:Release,MinSizeRel>,-O1,-O0>)
  endif()
endfunction()

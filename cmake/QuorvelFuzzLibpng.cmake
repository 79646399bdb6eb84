# The fuzz build's libpng: the system's own release (libpng-dev, with Debian's patches), built
# from Debian's source package with the fuzzer's coverage and the sanitizers, so that the fuzzers
# see and guard what happens inside libpng too. The normal builds use the system's libpng.
#
# The source comes from the machine's own apt sources through scripts/fetch-debian-source.sh
# (see cmake/QuorvelDebianSource.cmake), at the installed version, and is kept in
# QUORVEL_DOWNLOAD_CACHE. When it cannot be had (no network), the build says so and falls back
# to the system's libpng, which the fuzzers then do not see inside.
#
# Defines PNG::PNG as every other build does, and QUORVEL_FUZZ_LIBPNG (SOURCE or SYSTEM).

include(${CMAKE_CURRENT_LIST_DIR}/QuorvelDebianSource.cmake)

set(QUORVEL_FUZZ_INSTRUMENTATION
  -fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer)

quorvel_debian_source(libpng-dev _libpng_source)
set(_libpng_ready FALSE)
if(_libpng_source AND EXISTS "${_libpng_source}/png.h"
   AND EXISTS "${_libpng_source}/scripts/pnglibconf.h.prebuilt")
  set(_libpng_ready TRUE)
  # The revision fetched: the installed one, or the newest of the same release where the
  # archive no longer has it.
  file(STRINGS "${_libpng_source}/.quorvel-complete" _libpng_version LIMIT_COUNT 1)
endif()

find_package(ZLIB REQUIRED)
if(_libpng_ready)
  set(QUORVEL_FUZZ_LIBPNG SOURCE CACHE INTERNAL "Where the fuzz build's libpng comes from")
  message(STATUS "Fuzz build: libpng ${_libpng_version} from source, instrumented")
  # pnglibconf.h as the release ships it prebuilt: the default feature set, the one Debian's
  # configure gives too.
  configure_file("${_libpng_source}/scripts/pnglibconf.h.prebuilt"
    "${PROJECT_BINARY_DIR}/_deps/libpng-config/pnglibconf.h" COPYONLY)
  set(_libpng_sources png pngerror pngget pngmem pngpread pngread pngrio pngrtran pngrutil
                      pngset pngtrans pngwio pngwrite pngwtran pngwutil)
  list(TRANSFORM _libpng_sources PREPEND "${_libpng_source}/")
  list(TRANSFORM _libpng_sources APPEND ".c")
  add_library(quorvel_fuzz_libpng STATIC ${_libpng_sources})
  target_include_directories(quorvel_fuzz_libpng SYSTEM PUBLIC
    "${_libpng_source}" "${PROJECT_BINARY_DIR}/_deps/libpng-config")
  # Not our code: its own warnings are not ours to fix.
  target_compile_options(quorvel_fuzz_libpng PRIVATE ${QUORVEL_FUZZ_INSTRUMENTATION} -w)
  target_link_libraries(quorvel_fuzz_libpng PUBLIC ZLIB::ZLIB m)
  # An imported name, as find_package gives: the install's export refers to it by name only.
  add_library(PNG::PNG INTERFACE IMPORTED)
  set_target_properties(PNG::PNG PROPERTIES INTERFACE_LINK_LIBRARIES quorvel_fuzz_libpng)
else()
  set(QUORVEL_FUZZ_LIBPNG SYSTEM CACHE INTERNAL "Where the fuzz build's libpng comes from")
  message(WARNING
    "Fuzz build: libpng's source could not be had; using the system's libpng, which the "
    "fuzzers do not see inside (no coverage, no sanitizer checks within libpng)")
  find_package(PNG 1.6 REQUIRED)
endif()

# The ThreadSanitizer build's oneTBB: the installed release (libtbb-dev) built from Debian's
# source package with -fsanitize=thread, so that TSan sees oneTBB's own synchronisation. Over
# the system's uninstrumented oneTBB every hand-over between a caller and the threads that run
# its bands looks like a race to TSan, and the reports say nothing about our code.
#
# The library is built once per oneTBB version and compiler into QUORVEL_DOWNLOAD_CACHE and
# found from there by every tsan build tree. Without the source (no network) the build warns
# and uses the system's oneTBB.
#
# Sets QUORVEL_TSAN_TBB to INSTRUMENTED or SYSTEM.

include(${CMAKE_CURRENT_LIST_DIR}/QuorvelDebianSource.cmake)

quorvel_debian_source(libtbb-dev _tbb_source)
set(QUORVEL_TSAN_TBB SYSTEM CACHE INTERNAL "Which oneTBB the ThreadSanitizer build uses")
if(_tbb_source)
  cmake_path(GET _tbb_source FILENAME _tbb_name)
  set(_tbb_prefix
    "${QUORVEL_DOWNLOAD_CACHE}/${_tbb_name}-tsan-${CMAKE_CXX_COMPILER_ID}-${CMAKE_CXX_COMPILER_VERSION}")
  if(NOT EXISTS "${_tbb_prefix}/lib/cmake/TBB/TBBConfig.cmake")
    message(STATUS "Building ${_tbb_name} with ThreadSanitizer into ${_tbb_prefix}")
    set(_tbb_build "${PROJECT_BINARY_DIR}/_deps/onetbb-tsan-build")
    file(REMOVE_RECURSE "${_tbb_build}" "${_tbb_prefix}.stage")
    string(TIMESTAMP _tbb_started "%s")
    execute_process(
      COMMAND "${CMAKE_COMMAND}" -S "${_tbb_source}" -B "${_tbb_build}" -G "${CMAKE_GENERATOR}"
              "-DCMAKE_C_COMPILER=${CMAKE_C_COMPILER}" "-DCMAKE_CXX_COMPILER=${CMAKE_CXX_COMPILER}"
              -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTBB_SANITIZE=thread -DTBB_TEST=OFF
              -DTBB_EXAMPLES=OFF -DTBB_STRICT=OFF -DTBBMALLOC_BUILD=OFF -DTBB_ENABLE_IPO=OFF
              "-DCMAKE_INSTALL_PREFIX=${_tbb_prefix}.stage" -DCMAKE_INSTALL_LIBDIR=lib
      RESULT_VARIABLE _tbb_failed OUTPUT_QUIET ERROR_VARIABLE _tbb_words)
    if(NOT _tbb_failed)
      execute_process(
        COMMAND "${CMAKE_COMMAND}" --build "${_tbb_build}" --parallel 4
        RESULT_VARIABLE _tbb_failed OUTPUT_VARIABLE _tbb_words
        ERROR_VARIABLE _tbb_words)
    endif()
    if(NOT _tbb_failed)
      execute_process(COMMAND "${CMAKE_COMMAND}" --install "${_tbb_build}"
        RESULT_VARIABLE _tbb_failed OUTPUT_QUIET ERROR_VARIABLE _tbb_words)
    endif()
    if(_tbb_failed)
      message(WARNING "oneTBB could not be built with ThreadSanitizer:\n${_tbb_words}")
    else()
      file(RENAME "${_tbb_prefix}.stage" "${_tbb_prefix}")
      file(REMOVE_RECURSE "${_tbb_build}")
      string(TIMESTAMP _tbb_ended "%s")
      math(EXPR _tbb_seconds "${_tbb_ended} - ${_tbb_started}")
      message(STATUS "oneTBB built with ThreadSanitizer in ${_tbb_seconds} s")
    endif()
  endif()
  if(EXISTS "${_tbb_prefix}/lib/cmake/TBB/TBBConfig.cmake")
    find_package(TBB REQUIRED CONFIG PATHS "${_tbb_prefix}" NO_DEFAULT_PATH)
    set(QUORVEL_TSAN_TBB INSTRUMENTED CACHE INTERNAL "Which oneTBB the ThreadSanitizer build uses")
    message(STATUS "ThreadSanitizer build: oneTBB from ${_tbb_prefix}, instrumented")
  endif()
endif()
if(QUORVEL_TSAN_TBB STREQUAL "SYSTEM")
  message(WARNING "ThreadSanitizer build: the system's oneTBB, which TSan does not see inside; "
                  "expect reports from its hand-overs")
endif()

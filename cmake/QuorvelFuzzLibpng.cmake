# The fuzz build's libpng: the system's own release (1.6.39 with Debian 12's patches), built from
# Debian's source package with the fuzzer's coverage and the sanitizers, so that the fuzzers see
# and guard what happens inside libpng too. The normal builds use the system's libpng.
#
# The two source files are downloaded once into QUORVEL_DOWNLOAD_CACHE and checked against the
# SHA-256 sums of the signed source description (libpng1.6_1.6.39-2+deb12u5.dsc). When they cannot
# be had (no network, no `patch`), the build says so and falls back to the system's libpng,
# which the fuzzers then do not see inside.
#
# Defines PNG::PNG as every other build does, and QUORVEL_FUZZ_LIBPNG (SOURCE or SYSTEM).

set(QUORVEL_FUZZ_INSTRUMENTATION
  -fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer)

set(_download_cache_default "$ENV{XDG_CACHE_HOME}")
if(_download_cache_default STREQUAL "")
  set(_download_cache_default "$ENV{HOME}/.cache")
endif()
set(QUORVEL_DOWNLOAD_CACHE "${_download_cache_default}/quorvel" CACHE PATH
  "Where downloaded sources are kept between builds")
set(QUORVEL_DEBIAN_MIRROR "http://deb.debian.org/debian" CACHE STRING
  "Debian archive the fuzz build takes libpng's source package from")

set(_libpng_version 1.6.39)
set(_libpng_files
  "libpng1.6_1.6.39.orig.tar.gz"
  "libpng1.6_1.6.39-2+deb12u5.debian.tar.xz")
set(_libpng_sha256
  "a00e9d2f2f664186e4202db9299397f851aea71b36a35e74910b8820e380d441"
  "ab14906eda9fddf14cbb1e589b9ba7439c22e233dc3c5e3cf9356c9625565a82")
# The same files by content on the archive's snapshot service, for when the pool has moved on.
set(_libpng_sha1
  "d384c4526a84d213f697108258c490adc99b4cdb"
  "e3b5da765bd94a2fbe47e06fd0d34155835f0aad")

# Downloads `file` into the cache unless a copy with the right sum is there; sets `ok`.
function(_quorvel_fetch file sha256 sha1 ok)
  set(path "${QUORVEL_DOWNLOAD_CACHE}/${file}")
  if(EXISTS "${path}")
    file(SHA256 "${path}" have)
    if(have STREQUAL sha256)
      set(${ok} TRUE PARENT_SCOPE)
      return()
    endif()
    file(REMOVE "${path}")
  endif()
  string(REPLACE "+" "%2B" escaped "${file}")
  foreach(url "${QUORVEL_DEBIAN_MIRROR}/pool/main/libp/libpng1.6/${escaped}"
              "https://snapshot.debian.org/file/${sha1}")
    message(STATUS "Fetching ${url}")
    file(DOWNLOAD "${url}" "${path}.part" TIMEOUT 120 STATUS status)
    list(GET status 0 code)
    if(code EQUAL 0)
      file(SHA256 "${path}.part" have)
      if(have STREQUAL sha256)
        file(RENAME "${path}.part" "${path}")
        set(${ok} TRUE PARENT_SCOPE)
        return()
      endif()
      message(WARNING "${url}: SHA-256 ${have}, expected ${sha256}; not used")
    endif()
    file(REMOVE "${path}.part")
  endforeach()
  set(${ok} FALSE PARENT_SCOPE)
endfunction()

# Unpacks the release, applies Debian's patches in their order, and sets `ok`.
function(_quorvel_unpack_libpng into ok)
  set(${ok} FALSE PARENT_SCOPE)
  find_program(QUORVEL_PATCH patch)
  if(NOT QUORVEL_PATCH)
    message(WARNING "No `patch` program to apply Debian's libpng patches")
    return()
  endif()
  set(stage "${into}.stage")
  file(REMOVE_RECURSE "${into}" "${stage}")
  file(MAKE_DIRECTORY "${stage}")
  list(GET _libpng_files 0 orig)
  list(GET _libpng_files 1 debian)
  file(ARCHIVE_EXTRACT INPUT "${QUORVEL_DOWNLOAD_CACHE}/${orig}" DESTINATION "${stage}")
  file(ARCHIVE_EXTRACT INPUT "${QUORVEL_DOWNLOAD_CACHE}/${debian}" DESTINATION "${stage}")
  set(tree "${stage}/libpng-${_libpng_version}")
  file(STRINGS "${stage}/debian/patches/series" series)
  foreach(line IN LISTS series)
    string(STRIP "${line}" line)
    if(line STREQUAL "" OR line MATCHES "^#")
      continue()
    endif()
    execute_process(
      COMMAND "${QUORVEL_PATCH}" -p1 --batch --silent -i "${stage}/debian/patches/${line}"
      WORKING_DIRECTORY "${tree}" RESULT_VARIABLE failed OUTPUT_VARIABLE out ERROR_VARIABLE out)
    if(failed)
      message(WARNING "Debian's libpng patch ${line} does not apply:\n${out}")
      return()
    endif()
  endforeach()
  file(RENAME "${tree}" "${into}")
  file(REMOVE_RECURSE "${stage}")
  set(${ok} TRUE PARENT_SCOPE)
endfunction()

set(_libpng_source "${PROJECT_BINARY_DIR}/_deps/libpng-${_libpng_version}")
set(_libpng_ready FALSE)
if(EXISTS "${_libpng_source}/png.h")
  set(_libpng_ready TRUE)
else()
  set(_libpng_fetched TRUE)
  foreach(index RANGE 1)
    list(GET _libpng_files ${index} file)
    list(GET _libpng_sha256 ${index} sha256)
    list(GET _libpng_sha1 ${index} sha1)
    _quorvel_fetch("${file}" "${sha256}" "${sha1}" fetched)
    if(NOT fetched)
      message(WARNING "Could not download ${file} from ${QUORVEL_DEBIAN_MIRROR}")
      set(_libpng_fetched FALSE)
    endif()
  endforeach()
  if(_libpng_fetched)
    _quorvel_unpack_libpng("${_libpng_source}" _libpng_ready)
  endif()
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

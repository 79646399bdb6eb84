# Debian source packages of the libraries the checking builds instrument (libpng for the fuzz
# build, oneTBB for the ThreadSanitizer build), at the version installed on this machine.
#
# scripts/fetch-debian-source.sh takes them from the machine's own apt sources with apt's own
# source client (which checks them against the signed index) and unpacks them, Debian's patches
# applied, into QUORVEL_DOWNLOAD_CACHE, where they stay for the next build tree.

include_guard(GLOBAL)

set(_download_cache_default "$ENV{XDG_CACHE_HOME}")
if(_download_cache_default STREQUAL "")
  set(_download_cache_default "$ENV{HOME}/.cache")
endif()
set(QUORVEL_DOWNLOAD_CACHE "${_download_cache_default}/quorvel" CACHE PATH
  "Where fetched sources and the libraries built from them are kept between builds")

# Sets `out` to the unpacked source tree of the package that installed `binary_package`, or to
# the empty string (with a warning) when it cannot be had: no network, no such source.
function(quorvel_debian_source binary_package out)
  execute_process(
    COMMAND bash "${PROJECT_SOURCE_DIR}/scripts/fetch-debian-source.sh" "${binary_package}"
            "${QUORVEL_DOWNLOAD_CACHE}"
    RESULT_VARIABLE failed OUTPUT_VARIABLE tree ERROR_VARIABLE words
    OUTPUT_STRIP_TRAILING_WHITESPACE)
  if(words)
    message(STATUS "${words}")
  endif()
  if(failed OR NOT IS_DIRECTORY "${tree}")
    message(WARNING "The Debian source of ${binary_package} could not be had:\n${words}")
    set(${out} "" PARENT_SCOPE)
  else()
    set(${out} "${tree}" PARENT_SCOPE)
  endif()
endfunction()

# Settings every target of the project shares.

# Where an install puts things, relative to its prefix, in the GNU layout a distribution expects
# (CMAKE_INSTALL_LIBDIR is honoured, so Debian's multiarch lib/x86_64-linux-gnu works). The
# program keeps its files beside its executable, so its folder is the prefix's bin/.
include(GNUInstallDirs)
set(QUORVEL_INSTALL_PROGRAMDIR ${CMAKE_INSTALL_BINDIR})
set(QUORVEL_INSTALL_LIBDIR ${CMAKE_INSTALL_LIBDIR})
# Headers are installed under include/quorvel/ and reached as <quorvel/...>, with include/ on
# the users' path, so that no file of theirs can stand in for one of ours.
set(QUORVEL_INSTALL_INCLUDEDIR ${CMAKE_INSTALL_INCLUDEDIR}/quorvel)
set(QUORVEL_INSTALL_CMAKEDIR ${CMAKE_INSTALL_LIBDIR}/cmake/Quorvel)
set(QUORVEL_INSTALL_PKGCONFIGDIR ${CMAKE_INSTALL_LIBDIR}/pkgconfig)

# The build tree's include root: include/quorvel/<layer> is a link to the layer's source folder,
# so the sources include each other as <quorvel/...> exactly as an installed user does, and the
# repository root is on no library's include path. Generated headers (version.h) sit beside the
# links.
set(QUORVEL_BUILD_INCLUDEDIR ${PROJECT_BINARY_DIR}/include)
file(MAKE_DIRECTORY ${QUORVEL_BUILD_INCLUDEDIR}/quorvel)
foreach(layer IN ITEMS platform dib png commands qt window app)
  set(link ${QUORVEL_BUILD_INCLUDEDIR}/quorvel/${layer})
  if(NOT IS_SYMLINK ${link})
    file(CREATE_LINK ${PROJECT_SOURCE_DIR}/${layer} ${link} SYMBOLIC)
  endif()
endforeach()
unset(link)

add_library(quorvel_options INTERFACE)
target_compile_options(quorvel_options INTERFACE
  $<$<COMPILE_LANGUAGE:C,CXX>:-Wall -Wextra -Wpedantic>
  $<$<BOOL:${QUORVEL_WERROR}>:-Werror>)
if(QUORVEL_SANITIZE)
  target_compile_options(quorvel_options INTERFACE
    -fsanitize=address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer)
  target_link_options(quorvel_options INTERFACE -fsanitize=address,undefined)
endif()
if(QUORVEL_SANITIZE_THREAD)
  if(QUORVEL_SANITIZE)
    message(FATAL_ERROR "ThreadSanitizer and AddressSanitizer cannot be combined")
  endif()
  target_compile_options(quorvel_options INTERFACE -fsanitize=thread -fno-omit-frame-pointer)
  target_link_options(quorvel_options INTERFACE -fsanitize=thread)
endif()

# The installed program's RUNPATH, from bin/ to the library folder, so that a shared install
# runs at whatever prefix it lies (CMake sets the build tree's own).
file(RELATIVE_PATH _quorvel_bin_to_lib ${CMAKE_INSTALL_FULL_BINDIR} ${CMAKE_INSTALL_FULL_LIBDIR})
set(QUORVEL_INSTALL_RPATH "$ORIGIN/${_quorvel_bin_to_lib}")
unset(_quorvel_bin_to_lib)

# quorvel_library(<name> [STATIC] SOURCES ... [DEPS ...] [PRIVATE_DEPS ...]) makes the library
# quorvel_<name>, known to its users as Quorvel::<name>, whose headers are reached as
# <quorvel/...>. It is static, or shared with BUILD_SHARED_LIBS; STATIC keeps a part of the
# program that is not in the package static always.
#
# quorvel_options is wrapped in BUILD_INTERFACE: our warning and sanitizer flags stay ours, and
# an installed library's users never inherit them (nor need an exported quorvel_options). C++20
# is a usage requirement, since the public headers need it.
#
# Without SOURCES the library is header-only (an INTERFACE library), and DEPS are its users' too.
#
# Symbols are hidden unless a public header declares them between
# `#pragma GCC visibility push(default)` and `pop`; a shared library also hides, through
# cmake/exports.map, whatever the standard library's templates would export on their own.
function(quorvel_library name)
  cmake_parse_arguments(ARG "STATIC" "" "SOURCES;DEPS;PRIVATE_DEPS" ${ARGN})
  if(NOT ARG_SOURCES)
    add_library(quorvel_${name} INTERFACE)
    add_library(Quorvel::${name} ALIAS quorvel_${name})
    set_target_properties(quorvel_${name} PROPERTIES EXPORT_NAME ${name})
    target_compile_features(quorvel_${name} INTERFACE cxx_std_20)
    target_include_directories(quorvel_${name} INTERFACE
      $<BUILD_INTERFACE:${QUORVEL_BUILD_INCLUDEDIR}>
      $<INSTALL_INTERFACE:${CMAKE_INSTALL_INCLUDEDIR}>)
    target_link_libraries(quorvel_${name} INTERFACE ${ARG_DEPS})
    return()
  endif()
  if(ARG_STATIC)
    add_library(quorvel_${name} STATIC ${ARG_SOURCES})
  else()
    add_library(quorvel_${name} ${ARG_SOURCES})
  endif()
  add_library(Quorvel::${name} ALIAS quorvel_${name})
  set_target_properties(quorvel_${name} PROPERTIES
    EXPORT_NAME ${name}
    # SONAME libquorvel_<name>.so.0; to be raised by a release that breaks the binary interface.
    VERSION ${PROJECT_VERSION}
    SOVERSION 0
    C_VISIBILITY_PRESET hidden
    CXX_VISIBILITY_PRESET hidden
    VISIBILITY_INLINES_HIDDEN ON)
  target_compile_features(quorvel_${name} PUBLIC cxx_std_20)
  target_include_directories(quorvel_${name} PUBLIC
    $<BUILD_INTERFACE:${QUORVEL_BUILD_INCLUDEDIR}>
    $<INSTALL_INTERFACE:${CMAKE_INSTALL_INCLUDEDIR}>)
  target_link_libraries(quorvel_${name}
    PUBLIC ${ARG_DEPS}
    PRIVATE $<BUILD_INTERFACE:quorvel_options> ${ARG_PRIVATE_DEPS})
  get_target_property(type quorvel_${name} TYPE)
  if(type STREQUAL "SHARED_LIBRARY")
    target_link_options(quorvel_${name} PRIVATE
      -Wl,--version-script=${PROJECT_SOURCE_DIR}/cmake/exports.map)
    # Every symbol resolved at link time, except the sanitizers' that the executable brings.
    if(NOT QUORVEL_SANITIZE)
      target_link_options(quorvel_${name} PRIVATE -Wl,--no-undefined)
    endif()
    set_property(TARGET quorvel_${name} APPEND PROPERTY
      LINK_DEPENDS ${PROJECT_SOURCE_DIR}/cmake/exports.map)
    # An installed library finds the others it needs beside it.
    set_target_properties(quorvel_${name} PROPERTIES INSTALL_RPATH "$ORIGIN")
  endif()
endfunction()

# quorvel_install_library(<name> [EXPORT <set>] HEADERS <path> ...) installs the library
# quorvel_<name> into the Quorvel package, with the given public headers (paths from the
# repository root, installed at the same relative paths under the include root), in the export
# set QuorvelTargets unless another is named. Headers a library keeps to itself are simply not
# named here. Call it after the library is defined.
function(quorvel_install_library name)
  cmake_parse_arguments(ARG "" "EXPORT" "HEADERS" ${ARGN})
  if(NOT TARGET quorvel_${name})
    message(FATAL_ERROR "quorvel_install_library: no library quorvel_${name}")
  endif()
  if(NOT ARG_EXPORT)
    set(ARG_EXPORT QuorvelTargets)
  endif()
  install(TARGETS quorvel_${name}
    EXPORT ${ARG_EXPORT}
    ARCHIVE DESTINATION ${QUORVEL_INSTALL_LIBDIR} COMPONENT Development
    LIBRARY DESTINATION ${QUORVEL_INSTALL_LIBDIR} COMPONENT Runtime
      NAMELINK_COMPONENT Development)
  foreach(header IN LISTS ARG_HEADERS)
    if(NOT EXISTS ${PROJECT_SOURCE_DIR}/${header})
      message(FATAL_ERROR "quorvel_install_library(${name}): no header ${header}")
    endif()
    cmake_path(GET header PARENT_PATH folder)
    # The API reference documents exactly the installed headers (docs/CMakeLists.txt).
    set_property(GLOBAL APPEND PROPERTY QUORVEL_PUBLIC_HEADERS ${header})
    install(FILES ${PROJECT_SOURCE_DIR}/${header}
      DESTINATION ${QUORVEL_INSTALL_INCLUDEDIR}/${folder} COMPONENT Development)
  endforeach()
endfunction()

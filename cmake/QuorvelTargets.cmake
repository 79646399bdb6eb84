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

# The include root is the repository root: <quorvel/dib/cDIBSection.h> is the file
# quorvel/dib/cDIBSection.h, in the sources and in an install alike. Headers the build generates
# (version.h) go to one folder of the build, reached the same way as <quorvel/version.h>.
set(QUORVEL_BUILD_INCLUDEDIR ${PROJECT_BINARY_DIR}/include)
file(MAKE_DIRECTORY ${QUORVEL_BUILD_INCLUDEDIR}/quorvel)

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

# The build's structure is one CMake target per layer; what it ships is two libraries:
#   quorvel_core  libquorvel.so.2 (or libquorvel.a): every layer without Qt, and the version
#   quorvel_qt    libquorvel-qt.so.2 (or libquorvel-qt.a): the Qt edge, over quorvel_core
# A layer's sources form the OBJECT library quorvel_<layer>_objects, which one of the two
# collects. Quorvel::<layer> stays a name users link: an INTERFACE target that brings the
# library holding the layer, in the build and in the installed package alike.
#
# The SONAME's number: raised by any release that breaks the binary interface (before 1.0 a
# minor release may), kept by one that only adds to it. scripts/abi.sh compares each library
# with the baseline of its own SONAME in abi/.
set(QUORVEL_SOVERSION 2)

# quorvel_layer(<name> [IN core|qt|none] [SOURCES ...] [DEPS ...] [PRIVATE_DEPS ...]) adds the
# layer <name>, whose headers are reached as <quorvel/...>. IN names the library that collects
# it (core unless told); IN none makes a layer of the program alone, the static library
# quorvel_<name>. DEPS are targets outside Quorvel that the layer's public headers need (its
# users get them too); PRIVATE_DEPS those its sources alone use. The layers reach each other's
# headers through the one include root, so no layer names another here.
#
# quorvel_options is wrapped in BUILD_INTERFACE: our warning and sanitizer flags stay ours, and
# an installed library's users never inherit them (nor need an exported quorvel_options). C++20
# is a usage requirement, since the public headers need it.
#
# Symbols are hidden unless a public header declares them between
# `#pragma GCC visibility push(default)` and `pop`; a shared library also hides, through
# cmake/exports.map, whatever the standard library's templates would export on their own.
function(quorvel_layer name)
  cmake_parse_arguments(ARG "" "IN" "SOURCES;DEPS;PRIVATE_DEPS" ${ARGN})
  if(NOT ARG_IN)
    set(ARG_IN core)
  endif()
  if(ARG_IN STREQUAL "none")
    add_library(quorvel_${name} STATIC ${ARG_SOURCES})
    quorvel_compile_settings(quorvel_${name} PUBLIC)
    target_link_libraries(quorvel_${name} PUBLIC ${ARG_DEPS} PRIVATE ${ARG_PRIVATE_DEPS})
    add_library(Quorvel::${name} ALIAS quorvel_${name})
    if(QUORVEL_INTERNAL_LINKS)
      add_library(quorvel_${name}_internal STATIC ${ARG_SOURCES})
      quorvel_compile_settings(quorvel_${name}_internal PUBLIC)
      quorvel_internal_links(deps ${ARG_DEPS})
      target_link_libraries(quorvel_${name}_internal PUBLIC ${deps} PRIVATE ${ARG_PRIVATE_DEPS})
    endif()
    return()
  endif()
  if(ARG_SOURCES)
    add_library(quorvel_${name}_objects OBJECT ${ARG_SOURCES})
    quorvel_compile_settings(quorvel_${name}_objects PUBLIC)
    target_link_libraries(quorvel_${name}_objects PUBLIC ${ARG_DEPS} PRIVATE ${ARG_PRIVATE_DEPS})
    set_property(GLOBAL APPEND PROPERTY QUORVEL_${ARG_IN}_LAYERS ${name})
  endif()
  # External dependencies of the library as a whole, for its link and its users.
  set_property(GLOBAL APPEND PROPERTY QUORVEL_${ARG_IN}_DEPS ${ARG_DEPS})
  set_property(GLOBAL APPEND PROPERTY QUORVEL_${ARG_IN}_PRIVATE_DEPS ${ARG_PRIVATE_DEPS})
  if(NOT name STREQUAL ARG_IN)
    add_library(quorvel_${name} INTERFACE)
    set_target_properties(quorvel_${name} PROPERTIES EXPORT_NAME ${name})
    target_link_libraries(quorvel_${name} INTERFACE quorvel_${ARG_IN})
    add_library(Quorvel::${name} ALIAS quorvel_${name})
  endif()
endfunction()

# quorvel_internal_links(<variable> <target>...): the targets with each Quorvel name replaced by
# the _internal static twin of the library that holds it, for a test or benchmark of a shared
# build that calls a layer's hidden functions. Unchanged without QUORVEL_INTERNAL_LINKS, where
# every library is static and its internals are reachable anyway. A twin is the same object
# files as the shipped library, so what such a test proves holds for the shipped code; it must
# never be linked beside the shared library, whose global state it would duplicate.
function(quorvel_internal_links variable)
  set(result)
  foreach(target IN LISTS ARGN)
    if(QUORVEL_INTERNAL_LINKS AND target MATCHES "^Quorvel::(.+)$")
      if(TARGET quorvel_${CMAKE_MATCH_1}_internal)
        set(target quorvel_${CMAKE_MATCH_1}_internal)
      else()
        set(target quorvel_core_internal)
      endif()
    endif()
    list(APPEND result ${target})
  endforeach()
  set(${variable} ${result} PARENT_SCOPE)
endfunction()

# quorvel_compile_settings(<target> <PUBLIC|INTERFACE>): what every Quorvel unit is compiled
# with, and the include root and C++20 its users need.
function(quorvel_compile_settings target scope)
  target_compile_features(${target} ${scope} cxx_std_20)
  target_include_directories(${target} ${scope}
    $<BUILD_INTERFACE:${PROJECT_SOURCE_DIR}>
    $<BUILD_INTERFACE:${QUORVEL_BUILD_INCLUDEDIR}>
    $<INSTALL_INTERFACE:${CMAKE_INSTALL_INCLUDEDIR}>)
  set_target_properties(${target} PROPERTIES
    C_VISIBILITY_PRESET hidden
    CXX_VISIBILITY_PRESET hidden
    VISIBILITY_INLINES_HIDDEN ON)
  target_link_libraries(${target} PRIVATE $<BUILD_INTERFACE:quorvel_options>)
endfunction()

# quorvel_layer_objects(<variable> <library>): the object files of every layer <library>
# collects, as sources for a target.
function(quorvel_layer_objects variable library)
  get_property(layers GLOBAL PROPERTY QUORVEL_${library}_LAYERS)
  set(objects)
  foreach(layer IN LISTS layers)
    list(APPEND objects $<TARGET_OBJECTS:quorvel_${layer}_objects>)
  endforeach()
  set(${variable} ${objects} PARENT_SCOPE)
endfunction()

# quorvel_shipped_library(<library> OUTPUT_NAME <file name> [DEPS ...]) makes quorvel_<library>
# (Quorvel::<library>) from the layers it collects, static or shared with BUILD_SHARED_LIBS.
# DEPS are Quorvel libraries it stands on. Call it once every layer of it is added.
#
# With QUORVEL_INTERNAL_LINKS (a shared build whose tests or benchmarks reach the layers'
# internals) it also makes quorvel_<library>_internal: a static library of the very same object
# files, whose hidden functions a test may call.
function(quorvel_shipped_library library)
  cmake_parse_arguments(ARG "" "OUTPUT_NAME" "DEPS" ${ARGN})
  quorvel_layer_objects(objects ${library})
  get_property(deps GLOBAL PROPERTY QUORVEL_${library}_DEPS)
  get_property(private_deps GLOBAL PROPERTY QUORVEL_${library}_PRIVATE_DEPS)
  list(REMOVE_DUPLICATES deps)
  if(private_deps)
    list(REMOVE_DUPLICATES private_deps)
  endif()

  add_library(quorvel_${library} ${objects})
  add_library(Quorvel::${library} ALIAS quorvel_${library})
  quorvel_compile_settings(quorvel_${library} PUBLIC)
  set_target_properties(quorvel_${library} PROPERTIES
    EXPORT_NAME ${library}
    OUTPUT_NAME ${ARG_OUTPUT_NAME}
    LINKER_LANGUAGE CXX
    VERSION ${PROJECT_VERSION}
    SOVERSION ${QUORVEL_SOVERSION})
  target_link_libraries(quorvel_${library} PUBLIC ${ARG_DEPS} ${deps} PRIVATE ${private_deps})
  get_target_property(type quorvel_${library} TYPE)
  if(type STREQUAL "SHARED_LIBRARY")
    target_link_options(quorvel_${library} PRIVATE
      -Wl,--version-script=${PROJECT_SOURCE_DIR}/cmake/exports.map)
    # Every symbol resolved at link time, except the sanitizers' that the executable brings.
    if(NOT QUORVEL_SANITIZE)
      target_link_options(quorvel_${library} PRIVATE -Wl,--no-undefined)
    endif()
    set_property(TARGET quorvel_${library} APPEND PROPERTY
      LINK_DEPENDS ${PROJECT_SOURCE_DIR}/cmake/exports.map)
    # An installed library finds the other it needs beside it.
    if(ARG_DEPS AND QUORVEL_RUNPATH)
      set_target_properties(quorvel_${library} PROPERTIES INSTALL_RPATH "$ORIGIN")
    endif()
  endif()

  if(QUORVEL_INTERNAL_LINKS)
    add_library(quorvel_${library}_internal STATIC ${objects})
    quorvel_compile_settings(quorvel_${library}_internal PUBLIC)
    set_target_properties(quorvel_${library}_internal PROPERTIES LINKER_LANGUAGE CXX)
    list(TRANSFORM ARG_DEPS APPEND _internal)
    target_link_libraries(quorvel_${library}_internal PUBLIC ${ARG_DEPS} ${deps} ${private_deps})
  endif()
endfunction()

# quorvel_install_library(<name> [EXPORT <set>] HEADERS <path> ...) installs the target
# quorvel_<name> (a shipped library or a layer's name for it) into the Quorvel package, with the
# given public headers (paths from the repository root, which is the include root, installed at
# the same relative paths under include/), in the export set QuorvelTargets unless another is named. Headers a
# library keeps to itself are simply not named here. Call it after the target is defined.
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
      DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/${folder} COMPONENT Development)
  endforeach()
endfunction()

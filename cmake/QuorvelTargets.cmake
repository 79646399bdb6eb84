# Settings every target of the project shares.

# Where an install puts things, relative to its prefix. The prefix is a program folder: the
# executable sits at its root, beside nothing it does not need, with the reusable libraries and
# their CMake package in the usual places below it.
set(QUORVEL_INSTALL_PROGRAMDIR .)
set(QUORVEL_INSTALL_LIBDIR lib)
set(QUORVEL_INSTALL_INCLUDEDIR include/quorvel)
set(QUORVEL_INSTALL_CMAKEDIR ${QUORVEL_INSTALL_LIBDIR}/cmake/Quorvel)

add_library(quorvel_options INTERFACE)
target_compile_options(quorvel_options INTERFACE
  $<$<COMPILE_LANGUAGE:C,CXX>:-Wall -Wextra -Wpedantic>
  $<$<BOOL:${QUORVEL_WERROR}>:-Werror>)
if(QUORVEL_SANITIZE)
  target_compile_options(quorvel_options INTERFACE
    -fsanitize=address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer)
  target_link_options(quorvel_options INTERFACE -fsanitize=address,undefined)
endif()

# quorvel_library(<name> SOURCES ... [DEPS ...]) makes the library quorvel_<name>, known to its
# users as Quorvel::<name>, with the repository root as its include root.
#
# quorvel_options is wrapped in BUILD_INTERFACE: our warning and sanitizer flags stay ours, and
# an installed library's users never inherit them (nor need an exported quorvel_options).
#
# Without SOURCES the library is header-only (an INTERFACE library), and DEPS are its users' too.
function(quorvel_library name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS;PRIVATE_DEPS" ${ARGN})
  if(NOT ARG_SOURCES)
    add_library(quorvel_${name} INTERFACE)
    add_library(Quorvel::${name} ALIAS quorvel_${name})
    set_target_properties(quorvel_${name} PROPERTIES EXPORT_NAME ${name})
    target_include_directories(quorvel_${name} INTERFACE
      $<BUILD_INTERFACE:${PROJECT_SOURCE_DIR}>
      $<INSTALL_INTERFACE:${QUORVEL_INSTALL_INCLUDEDIR}>)
    target_link_libraries(quorvel_${name} INTERFACE ${ARG_DEPS})
    return()
  endif()
  add_library(quorvel_${name} STATIC ${ARG_SOURCES})
  add_library(Quorvel::${name} ALIAS quorvel_${name})
  set_target_properties(quorvel_${name} PROPERTIES EXPORT_NAME ${name})
  target_include_directories(quorvel_${name} PUBLIC
    $<BUILD_INTERFACE:${PROJECT_SOURCE_DIR}>
    $<INSTALL_INTERFACE:${QUORVEL_INSTALL_INCLUDEDIR}>)
  target_link_libraries(quorvel_${name}
    PUBLIC ${ARG_DEPS}
    PRIVATE $<BUILD_INTERFACE:quorvel_options> ${ARG_PRIVATE_DEPS})
endfunction()

# quorvel_install_library(<name> HEADERS <path> ...) installs the library quorvel_<name> into
# the Quorvel package, with the given public headers (paths from the repository root, installed
# at the same relative paths under the include root). Headers a library keeps to itself are
# simply not named here. Call it after the library is defined.
function(quorvel_install_library name)
  cmake_parse_arguments(ARG "" "" "HEADERS" ${ARGN})
  if(NOT TARGET quorvel_${name})
    message(FATAL_ERROR "quorvel_install_library: no library quorvel_${name}")
  endif()
  install(TARGETS quorvel_${name}
    EXPORT QuorvelTargets
    ARCHIVE DESTINATION ${QUORVEL_INSTALL_LIBDIR} COMPONENT Development)
  foreach(header IN LISTS ARG_HEADERS)
    if(NOT EXISTS ${PROJECT_SOURCE_DIR}/${header})
      message(FATAL_ERROR "quorvel_install_library(${name}): no header ${header}")
    endif()
    cmake_path(GET header PARENT_PATH folder)
    install(FILES ${PROJECT_SOURCE_DIR}/${header}
      DESTINATION ${QUORVEL_INSTALL_INCLUDEDIR}/${folder} COMPONENT Development)
  endforeach()
endfunction()

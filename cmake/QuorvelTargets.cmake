# Settings every target of the project shares.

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
function(quorvel_library name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS;PRIVATE_DEPS" ${ARGN})
  add_library(quorvel_${name} STATIC ${ARG_SOURCES})
  add_library(Quorvel::${name} ALIAS quorvel_${name})
  set_target_properties(quorvel_${name} PROPERTIES EXPORT_NAME ${name})
  target_include_directories(quorvel_${name} PUBLIC
    $<BUILD_INTERFACE:${PROJECT_SOURCE_DIR}>
    $<INSTALL_INTERFACE:include/quorvel>)
  target_link_libraries(quorvel_${name} PUBLIC ${ARG_DEPS} PRIVATE quorvel_options ${ARG_PRIVATE_DEPS})
endfunction()

# The Quorvel CMake package: the platform layer, cDIBSection and the PNG transfers, for other
# projects to use through find_package(Quorvel CONFIG REQUIRED) and Quorvel::<name>.
#
# Only the headers named here are installed; the rest are the libraries' own. A public header
# may include only public headers (the install test compiles each installed header on its own
# against the install tree). The Qt-backed libraries stay out, so the package needs no Qt.

include(CMakePackageConfigHelpers)

quorvel_install_library(units HEADERS platform/units/units.h)
quorvel_install_library(gdi HEADERS
  platform/gdi/handles.h
  platform/gdi/gdi.h
  platform/gdi/diagnostics.h
  platform/gdi/raii.h)
quorvel_install_library(random HEADERS platform/random/random.h)
quorvel_install_library(services HEADERS platform/services/services.h)
quorvel_install_library(surface HEADERS platform/surface/picture_surface.h)
quorvel_install_library(picture HEADERS platform/picture/picture.h)
quorvel_install_library(clipboard HEADERS platform/clipboard/clipboard.h)
quorvel_install_library(dib HEADERS dib/cDIBSection.h)
quorvel_install_library(png HEADERS png/modPNG.h png/diagnostics.h)

install(EXPORT QuorvelTargets
  NAMESPACE Quorvel::
  DESTINATION ${QUORVEL_INSTALL_CMAKEDIR}
  COMPONENT Development)

configure_package_config_file(${PROJECT_SOURCE_DIR}/cmake/QuorvelConfig.cmake.in
  ${PROJECT_BINARY_DIR}/QuorvelConfig.cmake
  INSTALL_DESTINATION ${QUORVEL_INSTALL_CMAKEDIR}
  NO_SET_AND_CHECK_MACRO)
# Before 1.0 a minor release may change the interface, so only the same minor version matches.
write_basic_package_version_file(${PROJECT_BINARY_DIR}/QuorvelConfigVersion.cmake
  COMPATIBILITY SameMinorVersion)
install(FILES
    ${PROJECT_BINARY_DIR}/QuorvelConfig.cmake
    ${PROJECT_BINARY_DIR}/QuorvelConfigVersion.cmake
  DESTINATION ${QUORVEL_INSTALL_CMAKEDIR}
  COMPONENT Development)

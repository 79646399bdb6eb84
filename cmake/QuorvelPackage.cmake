# The Quorvel package: the core library Quorvel::core (the platform layer, cDIBSection, the PNG
# transfers, the program's commands and the version), and with Qt 6 the toolkit edge Quorvel::qt,
# for other projects to use through find_package(Quorvel CONFIG) and Quorvel::<name>, or through
# pkg-config (quorvel, quorvel-qt). Each layer's name (Quorvel::dib, Quorvel::png, ...) is kept
# as a target that brings the core library.
#
# Only the headers named here are installed; the rest are the libraries' own. A public header
# may include only public headers (the install test compiles each installed header on its own
# against the install tree).

include(CMakePackageConfigHelpers)

quorvel_install_library(core)
quorvel_install_library(version)
install(FILES ${QUORVEL_BUILD_INCLUDEDIR}/quorvel/version.h
  DESTINATION ${QUORVEL_INSTALL_INCLUDEDIR} COMPONENT Development)
quorvel_install_library(units HEADERS quorvel/platform/units/units.h)
quorvel_install_library(parallel HEADERS quorvel/platform/parallel/parallel.h)
quorvel_install_library(gdi HEADERS
  quorvel/platform/gdi/handles.h
  quorvel/platform/gdi/gdi.h
  quorvel/platform/gdi/pixel_view.h
  quorvel/platform/gdi/diagnostics.h
  quorvel/platform/gdi/pixel_cache.h
  quorvel/platform/gdi/raii.h)
quorvel_install_library(random HEADERS quorvel/platform/random/random.h)
quorvel_install_library(services HEADERS quorvel/platform/services/services.h)
quorvel_install_library(surface HEADERS quorvel/platform/surface/picture_surface.h)
quorvel_install_library(picture HEADERS quorvel/platform/picture/picture.h)
quorvel_install_library(clipboard HEADERS quorvel/platform/clipboard/clipboard.h)
quorvel_install_library(dib HEADERS quorvel/dib/cDIBSection.h)
quorvel_install_library(png HEADERS quorvel/png/modPNG.h quorvel/png/failure.h quorvel/png/diagnostics.h)
quorvel_install_library(commands HEADERS quorvel/commands/draw_color_bars.h
  quorvel/commands/file_commands.h)

install(EXPORT QuorvelTargets
  NAMESPACE Quorvel::
  DESTINATION ${QUORVEL_INSTALL_CMAKEDIR}
  COMPONENT Development)

# Quorvel::qt in an export set of its own, read only when a user asks for the component qt, so
# that the rest of the package never needs Qt.
if(QUORVEL_WITH_QT)
  quorvel_install_library(qt EXPORT QuorvelQtTargets HEADERS
    quorvel/qt/accessibility.h
    quorvel/qt/busy_cursor.h
    quorvel/qt/image.h
    quorvel/qt/message_box.h
    quorvel/qt/picture_view.h
    quorvel/qt/system_clipboard.h)
  install(EXPORT QuorvelQtTargets
    NAMESPACE Quorvel::
    DESTINATION ${QUORVEL_INSTALL_CMAKEDIR}
    COMPONENT Development)
endif()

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

# pkg-config files. Their paths are relative to the file's own folder, so the tree works at any
# prefix it is installed or moved to; an absolute CMAKE_INSTALL_LIBDIR or INCLUDEDIR is kept.
# The libraries come in link order, users first. A static library's libpng, zlib and oneTBB go
# into Requires, since its users link them themselves; a shared one keeps them to itself.
if(IS_ABSOLUTE ${CMAKE_INSTALL_LIBDIR})
  set(QUORVEL_PC_PREFIX ${CMAKE_INSTALL_PREFIX})
  set(QUORVEL_PC_LIBDIR ${CMAKE_INSTALL_LIBDIR})
else()
  # One ".." per folder between the prefix and the file: lib/x86_64-linux-gnu/pkgconfig is three.
  string(REGEX REPLACE "[^/]+" ".." _quorvel_up "${QUORVEL_INSTALL_PKGCONFIGDIR}")
  set(QUORVEL_PC_PREFIX "\${pcfiledir}/${_quorvel_up}")
  set(QUORVEL_PC_LIBDIR "\${prefix}/${CMAKE_INSTALL_LIBDIR}")
  unset(_quorvel_up)
endif()
if(IS_ABSOLUTE ${CMAKE_INSTALL_INCLUDEDIR})
  set(QUORVEL_PC_INCLUDEDIR ${CMAKE_INSTALL_INCLUDEDIR})
else()
  set(QUORVEL_PC_INCLUDEDIR "\${prefix}/${CMAKE_INSTALL_INCLUDEDIR}")
endif()
if(BUILD_SHARED_LIBS)
  set(QUORVEL_PC_REQUIRES "")
  set(QUORVEL_PC_REQUIRES_PRIVATE "libpng >= 1.6, zlib, tbb")
else()
  set(QUORVEL_PC_REQUIRES "libpng >= 1.6, zlib, tbb")
  set(QUORVEL_PC_REQUIRES_PRIVATE "")
endif()
configure_file(${PROJECT_SOURCE_DIR}/cmake/quorvel.pc.in ${PROJECT_BINARY_DIR}/quorvel.pc @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/quorvel.pc
  DESTINATION ${QUORVEL_INSTALL_PKGCONFIGDIR} COMPONENT Development)
if(QUORVEL_WITH_QT)
  configure_file(${PROJECT_SOURCE_DIR}/cmake/quorvel-qt.pc.in ${PROJECT_BINARY_DIR}/quorvel-qt.pc
    @ONLY)
  install(FILES ${PROJECT_BINARY_DIR}/quorvel-qt.pc
    DESTINATION ${QUORVEL_INSTALL_PKGCONFIGDIR} COMPONENT Development)
endif()

install(FILES ${PROJECT_SOURCE_DIR}/LICENSE ${PROJECT_SOURCE_DIR}/README.md
    ${PROJECT_SOURCE_DIR}/CHANGELOG.md
  DESTINATION ${CMAKE_INSTALL_DOCDIR} COMPONENT Runtime)

# The examples' sources, for the package's users to build against it (examples/README.md).
install(DIRECTORY ${PROJECT_SOURCE_DIR}/examples/
  DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/quorvel/examples
  COMPONENT Development)

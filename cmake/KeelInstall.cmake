# `cmake --install` lays out the library, its headers and a CMake package, so a game-logic module
# author writes find_package(Keel CONFIG REQUIRED) and links Keel::keel.
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

install(TARGETS keel EXPORT KeelTargets
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR}
  RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
# Headers under a detail/ folder (at any depth) are Keel's own: no installed header includes one.
foreach(folder IN LISTS KEEL_FOLDERS)
  install(DIRECTORY ${folder}/ DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/keel/${folder}
    FILES_MATCHING PATTERN "*.h"
    PATTERN "detail" EXCLUDE)
endforeach()
install(EXPORT KeelTargets NAMESPACE Keel:: DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/Keel)
configure_package_config_file(cmake/KeelConfig.cmake.in ${CMAKE_BINARY_DIR}/KeelConfig.cmake
  INSTALL_DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/Keel)
write_basic_package_version_file(${CMAKE_BINARY_DIR}/KeelConfigVersion.cmake
  COMPATIBILITY SameMinorVersion)
install(FILES ${CMAKE_BINARY_DIR}/KeelConfig.cmake ${CMAKE_BINARY_DIR}/KeelConfigVersion.cmake
  ${CMAKE_SOURCE_DIR}/cmake/KeelCompilerCheck.cmake
  DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/Keel)

# Code that includes Keel's headers needs C++20 (coroutines, concepts): the target says so, so a
# consumer needs no CMAKE_CXX_STANDARD of its own.
target_compile_features(keel PUBLIC cxx_std_20)
install(TARGETS pkgtool RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
set_target_properties(pkgtool PROPERTIES INSTALL_RPATH "$ORIGIN/../${CMAKE_INSTALL_LIBDIR}")

# Installation: the library, its public headers and the clog header, an
# exported CMake package and a pkg-config file.
include(CMakePackageConfigHelpers)

install(TARGETS zudurered EXPORT zudureredTargets
    LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
    INCLUDES DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/zudurered)
install(FILES include/exesvc_svc.h include/resume_info.h
    DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/zudurered)
install(FILES framework/include/utils/clog
    DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/zudurered/utils)
install(EXPORT zudureredTargets NAMESPACE zudurered::
    DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/zudurered)

configure_package_config_file(cmake/zudureredConfig.cmake.in
    ${CMAKE_CURRENT_BINARY_DIR}/zudureredConfig.cmake
    INSTALL_DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/zudurered)
write_basic_package_version_file(${CMAKE_CURRENT_BINARY_DIR}/zudureredConfigVersion.cmake
    COMPATIBILITY SameMajorVersion)
install(FILES
    ${CMAKE_CURRENT_BINARY_DIR}/zudureredConfig.cmake
    ${CMAKE_CURRENT_BINARY_DIR}/zudureredConfigVersion.cmake
    DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/zudurered)

configure_file(cmake/zudurered.pc.in ${CMAKE_CURRENT_BINARY_DIR}/zudurered.pc @ONLY)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/zudurered.pc
    DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)

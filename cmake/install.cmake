# Installation: zudurered.so.1 with its zudurered.so development link, the
# public headers and the clog header, an exported CMake package
# (find_package(zudurered) -> zudurered::zudurered) and a pkg-config file.
# With the stand-in platform (ZUDURERED_PLATFORM=standin) the stand-in comes
# along, as zudurered.so.1 needs it at run time (platform/CMakeLists.txt),
# with the package component "platformsim" and the pkg-config file
# zudurered-platformsim.pc. With the device's platform nothing of platform/
# is installed.
#
# Install components: "runtime" (zudurered.so.1), "platform" (the stand-in's
# libraries and headers), "development" (the rest); cmake --install installs
# them all.
include(CMakePackageConfigHelpers)

set(ZUD_INSTALL_CMAKEDIR ${CMAKE_INSTALL_LIBDIR}/cmake/zudurered)
set(ZUD_INSTALL_PKGCONFIGDIR ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
# Headers go to <includedir>/zudurered, so that consumers write
# #include <exesvc_svc.h> and #include <utils/clog>.
set(ZUD_INSTALL_HEADERDIR ${CMAKE_INSTALL_INCLUDEDIR}/zudurered)

# zudurered.so.1 needs libappframework.so.1, libvxpfc.so and libcutils.so.
# The stand-in's are installed in the same library directory: look there
# first, so that neither the linker of a consumer (which names only
# zudurered) nor the loader needs to be told where they are. The device's
# own are in its system library directories.
if(ZUDURERED_PLATFORM STREQUAL "standin")
    set_target_properties(zudurered PROPERTIES INSTALL_RPATH "$ORIGIN")
    set(ZUD_CONFIG_WITH_PLATFORM TRUE)
else()
    set(ZUD_CONFIG_WITH_PLATFORM FALSE)
endif()

install(TARGETS zudurered EXPORT zudureredTargets
    LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT runtime
    NAMELINK_COMPONENT development)
install(FILES include/exesvc_svc.h include/resume_info.h
    DESTINATION ${ZUD_INSTALL_HEADERDIR} COMPONENT development)
install(FILES framework/include/utils/clog
    DESTINATION ${ZUD_INSTALL_HEADERDIR}/utils COMPONENT development)
install(EXPORT zudureredTargets NAMESPACE zudurered::
    DESTINATION ${ZUD_INSTALL_CMAKEDIR} COMPONENT development)
configure_package_config_file(cmake/zudureredConfig.cmake.in
    ${CMAKE_CURRENT_BINARY_DIR}/zudureredConfig.cmake
    INSTALL_DESTINATION ${ZUD_INSTALL_CMAKEDIR})
write_basic_package_version_file(${CMAKE_CURRENT_BINARY_DIR}/zudureredConfigVersion.cmake
    COMPATIBILITY SameMajorVersion)
install(FILES
    ${CMAKE_CURRENT_BINARY_DIR}/zudureredConfig.cmake
    ${CMAKE_CURRENT_BINARY_DIR}/zudureredConfigVersion.cmake
    DESTINATION ${ZUD_INSTALL_CMAKEDIR} COMPONENT development)

# pkg-config files name absolute paths. They are written when installing,
# so that they name the prefix actually installed to
# (cmake --install --prefix), not the one the build was configured with.
function(zud_install_pkgconfig template name)
    foreach(kind LIBDIR INCLUDEDIR)
        if(IS_ABSOLUTE "${CMAKE_INSTALL_${kind}}")
            set(pc_${kind} "${CMAKE_INSTALL_${kind}}")
        else()
            set(pc_${kind} "\${prefix}/${CMAKE_INSTALL_${kind}}")
        endif()
    endforeach()
    set(out ${CMAKE_CURRENT_BINARY_DIR}/pkgconfig/${name}.pc)
    install(CODE "
        set(ZUD_PC_PREFIX \"\${CMAKE_INSTALL_PREFIX}\")
        set(ZUD_PC_LIBDIR [==[${pc_LIBDIR}]==])
        set(ZUD_PC_INCLUDEDIR [==[${pc_INCLUDEDIR}]==])
        set(ZUD_PC_VERSION \"${PROJECT_VERSION}\")
        set(ZUD_PC_QT_VERSION \"${ZUD_QT_MIN_VERSION}\")
        configure_file(\"${CMAKE_CURRENT_SOURCE_DIR}/${template}\" \"${out}\" @ONLY)
    " COMPONENT development)
    install(FILES ${out} DESTINATION ${ZUD_INSTALL_PKGCONFIGDIR} COMPONENT development)
endfunction()

zud_install_pkgconfig(cmake/zudurered.pc.in zudurered)
if(ZUD_CONFIG_WITH_PLATFORM)
    zud_install_pkgconfig(cmake/zudurered-platformsim.pc.in zudurered-platformsim)
endif()

# Installation: zudurered.so.1 with its zudurered.so development link, the
# public headers and the clog header, an exported CMake package
# (find_package(zudurered) -> zudurered::zudurered) and a pkg-config file.
# With ZUDURERED_INSTALL_PLATFORM the stand-in platform comes along
# (platform/CMakeLists.txt), as the package component "platformsim" and the
# pkg-config file zudurered-platformsim.pc.
include(CMakePackageConfigHelpers)

set(ZUD_INSTALL_CMAKEDIR ${CMAKE_INSTALL_LIBDIR}/cmake/zudurered)
set(ZUD_INSTALL_PKGCONFIGDIR ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
# Headers go to <includedir>/zudurered, so that consumers write
# #include <exesvc_svc.h> and #include <utils/clog>.
set(ZUD_INSTALL_HEADERDIR ${CMAKE_INSTALL_INCLUDEDIR}/zudurered)

# zudurered.so.1 needs libappframework.so.1, libvxpfc.so and libcutils.so.
# They live in the same library directory, on the device as in an installed
# prefix: look there first, so that neither the linker of a consumer (which
# names only zudurered) nor the loader needs to be told where they are.
set_target_properties(zudurered PROPERTIES INSTALL_RPATH "$ORIGIN")

install(TARGETS zudurered EXPORT zudureredTargets
    LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR})
install(FILES include/exesvc_svc.h include/resume_info.h
    DESTINATION ${ZUD_INSTALL_HEADERDIR})
install(FILES framework/include/utils/clog
    DESTINATION ${ZUD_INSTALL_HEADERDIR}/utils)
install(EXPORT zudureredTargets NAMESPACE zudurered::
    DESTINATION ${ZUD_INSTALL_CMAKEDIR})

if(ZUDURERED_INSTALL_PLATFORM)
    set(ZUD_CONFIG_WITH_PLATFORM TRUE)
else()
    set(ZUD_CONFIG_WITH_PLATFORM FALSE)
endif()
configure_package_config_file(cmake/zudureredConfig.cmake.in
    ${CMAKE_CURRENT_BINARY_DIR}/zudureredConfig.cmake
    INSTALL_DESTINATION ${ZUD_INSTALL_CMAKEDIR})
write_basic_package_version_file(${CMAKE_CURRENT_BINARY_DIR}/zudureredConfigVersion.cmake
    COMPATIBILITY SameMajorVersion)
install(FILES
    ${CMAKE_CURRENT_BINARY_DIR}/zudureredConfig.cmake
    ${CMAKE_CURRENT_BINARY_DIR}/zudureredConfigVersion.cmake
    DESTINATION ${ZUD_INSTALL_CMAKEDIR})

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
        configure_file(\"${CMAKE_CURRENT_SOURCE_DIR}/${template}\" \"${out}\" @ONLY)
    ")
    install(FILES ${out} DESTINATION ${ZUD_INSTALL_PKGCONFIGDIR})
endfunction()

zud_install_pkgconfig(cmake/zudurered.pc.in zudurered)
if(ZUDURERED_INSTALL_PLATFORM)
    zud_install_pkgconfig(cmake/zudurered-platformsim.pc.in zudurered-platformsim)
endif()

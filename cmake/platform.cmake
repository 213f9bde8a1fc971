# The platform zudurered.so.1 runs on: the application framework
# (libappframework.so.1), the platform control (libvxpfc.so) and the property
# store (libcutils with property_get/property_set).
#
#   ZUDURERED_PLATFORM=standin  the project's own stand-in under platform/,
#                               built and installed with the library (default)
#   ZUDURERED_PLATFORM=system   the device's: headers and libraries found in its
#                               SDK or sysroot; nothing of platform/ is used
#
# With system, ZUDURERED_PLATFORM_HEADER names one header that declares the
# whole platform (for an SDK whose headers have names of their own); only
# that file is checked, in place of the six headers src/platform_p.h names.
#
# Sets ZUD_PLATFORM_LIBRARIES (what zudurered links), ZUD_PLATFORM_INCLUDE_DIRS
# and ZUD_PLATFORM_TARGETS (stand-in targets to build first; empty for system).

if(ZUDURERED_PLATFORM STREQUAL "standin")
    add_subdirectory(platform)
    set(ZUD_PLATFORM_TARGETS appframework vxpfc cutils)
    set(ZUD_PLATFORM_LIBRARIES)
    set(ZUD_PLATFORM_INCLUDE_DIRS)
    foreach(lib ${ZUD_PLATFORM_TARGETS})
        # The files, not the targets: the exported package names no stand-in target.
        list(APPEND ZUD_PLATFORM_LIBRARIES $<TARGET_LINKER_FILE:${lib}>)
        list(APPEND ZUD_PLATFORM_INCLUDE_DIRS $<TARGET_PROPERTY:${lib},INTERFACE_INCLUDE_DIRECTORIES>)
    endforeach()
    message(STATUS "zudurered: platform standin (platform/), built and installed with the library")
    return()
endif()

# An SDK may keep the headers straight under include/ or, as the stand-in
# platform installs them, under include/zudurered-platform/.
set(zud_header_suffixes zudurered-platform)
set(zud_hints)
if(ZUDURERED_PLATFORM_ROOT)
    set(zud_hints HINTS "${ZUDURERED_PLATFORM_ROOT}")
endif()

set(zud_missing)
set(ZUD_PLATFORM_INCLUDE_DIRS)
if(ZUDURERED_PLATFORM_HEADER)
    # One header of the integrator's in place of the six: what it includes is
    # looked for next to it, in ZUDURERED_PLATFORM_ROOT's include/ and in the
    # compiler's directories.
    set(zud_headers_looked "")
    if(EXISTS "${ZUDURERED_PLATFORM_HEADER}" AND NOT IS_DIRECTORY "${ZUDURERED_PLATFORM_HEADER}")
        get_filename_component(zud_header_dir "${ZUDURERED_PLATFORM_HEADER}" DIRECTORY)
        list(APPEND ZUD_PLATFORM_INCLUDE_DIRS "${zud_header_dir}")
        if(ZUDURERED_PLATFORM_ROOT AND IS_DIRECTORY "${ZUDURERED_PLATFORM_ROOT}/include")
            list(APPEND ZUD_PLATFORM_INCLUDE_DIRS "${ZUDURERED_PLATFORM_ROOT}/include")
        endif()
    else()
        list(APPEND zud_missing
            "header ${ZUDURERED_PLATFORM_HEADER} (cache variable ZUDURERED_PLATFORM_HEADER): no such file")
    endif()
else()
    set(zud_headers_looked "include/, include/zudurered-platform/ (headers) and ")
    foreach(header
            appframework/activitymanager.h appframework/modulemanager.h
            appframework/servicemanager.h appframework/moduleinfo.h
            vxpfc/vxplatformcontrol.h cutils/properties.h)
        string(MAKE_C_IDENTIFIER "ZUD_PLATFORM_HEADER_${header}" var)
        string(TOUPPER "${var}" var)
        find_path(${var} ${header} ${zud_hints}
            PATH_SUFFIXES include include/${zud_header_suffixes} ${zud_header_suffixes}
            DOC "Directory holding the device platform's ${header}")
        if(${var})
            list(APPEND ZUD_PLATFORM_INCLUDE_DIRS ${${var}})
        else()
            list(APPEND zud_missing "header ${header} (cache variable ${var})")
        endif()
    endforeach()
endif()
list(REMOVE_DUPLICATES ZUD_PLATFORM_INCLUDE_DIRS)

set(ZUD_PLATFORM_LIBRARIES)
foreach(entry "appframework:libappframework.so.1" "vxpfc:libvxpfc.so" "cutils:libcutils.so")
    string(REPLACE ":" ";" entry "${entry}")
    list(GET entry 0 name)
    list(GET entry 1 file)
    string(TOUPPER "ZUD_PLATFORM_LIBRARY_${name}" var)
    # The device ships libappframework.so.1 maybe without its .so link.
    find_library(${var} NAMES ${name} ${file} ${zud_hints}
        PATH_SUFFIXES lib lib/${CMAKE_LIBRARY_ARCHITECTURE} lib64
        DOC "The device platform's ${file}")
    if(${var})
        list(APPEND ZUD_PLATFORM_LIBRARIES ${${var}})
    else()
        list(APPEND zud_missing "library ${file} (cache variable ${var})")
    endif()
endforeach()

if(zud_missing)
    string(REPLACE ";" "\n  " zud_missing_text "${zud_missing}")
    set(zud_where)
    foreach(v ZUDURERED_PLATFORM_ROOT CMAKE_PREFIX_PATH CMAKE_SYSROOT CMAKE_FIND_ROOT_PATH)
        if(${v})
            list(APPEND zud_where "${v}=${${v}}")
        else()
            list(APPEND zud_where "${v} (not set)")
        endif()
    endforeach()
    string(REPLACE ";" "\n  " zud_where_text "${zud_where}")
    message(FATAL_ERROR
        "ZUDURERED_PLATFORM=system: the device platform SDK lacks\n"
        "  ${zud_missing_text}\n"
        "Looked in ${zud_headers_looked}lib/, "
        "lib/${CMAKE_LIBRARY_ARCHITECTURE}/, lib64/ (libraries) under\n"
        "  ${zud_where_text}\n"
        "and the compiler's system directories (re-rooted under CMAKE_SYSROOT and "
        "CMAKE_FIND_ROOT_PATH when set). Point ZUDURERED_PLATFORM_ROOT or "
        "CMAKE_PREFIX_PATH at the SDK, or set the cache variable named.")
endif()

set(ZUD_PLATFORM_TARGETS)
string(REPLACE ";" " " zud_found_text "${ZUD_PLATFORM_LIBRARIES}")
message(STATUS "zudurered: platform system: ${zud_found_text}")
if(ZUDURERED_PLATFORM_HEADER)
    message(STATUS "zudurered: platform declarations from ${ZUDURERED_PLATFORM_HEADER}")
endif()

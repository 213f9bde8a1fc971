# An install into the source tree writes lib/ and include/ among the
# project's own files (a prefix such as $HOME/zudurered is the clone itself
# when it was cloned there). Every install component checks first where the
# install goes, DESTDIR included, and stops with one message when that is
# inside the source tree. Inside a build tree there (a folder holding a
# CMakeCache.txt) is fine: ./test.sh stages its device builds in theirs.
#
# At configure time: zud_install_prefix_check(COMPONENT...) adds the check to
# each install component. At install time this file is included again and
# zud_check_install_destination() does the check.

set(ZUD_INSTALL_PREFIX_CHECK_FILE "${CMAKE_CURRENT_LIST_FILE}")

# The real path of PATH, whose end need not exist yet.
function(zud_real_path path out)
    set(rest "")
    while(NOT EXISTS "${path}")
        get_filename_component(name "${path}" NAME)
        get_filename_component(parent "${path}" DIRECTORY)
        if(parent STREQUAL path OR parent STREQUAL "")
            break()
        endif()
        set(rest "/${name}${rest}")
        set(path "${parent}")
    endwhile()
    get_filename_component(path "${path}" REALPATH)
    set(${out} "${path}${rest}" PARENT_SCOPE)
endfunction()

function(zud_check_install_destination source)
    if(ZUD_INSTALL_DESTINATION_CHECKED)
        return()
    endif()
    set(ZUD_INSTALL_DESTINATION_CHECKED TRUE PARENT_SCOPE)
    set(destination "$ENV{DESTDIR}${CMAKE_INSTALL_PREFIX}")
    get_filename_component(destination "${destination}" ABSOLUTE BASE_DIR "$ENV{PWD}")
    zud_real_path("${destination}" real)
    get_filename_component(source "${source}" REALPATH)
    string(FIND "${real}/" "${source}/" at)
    if(NOT at EQUAL 0)
        return()
    endif()
    set(dir "${real}")
    while(NOT dir STREQUAL source)
        if(EXISTS "${dir}/CMakeCache.txt")
            return()
        endif()
        get_filename_component(dir "${dir}" DIRECTORY)
    endwhile()
    message(FATAL_ERROR "zudurered: not installing into ${destination}: it is inside the "
        "source tree ${source}, where lib/ and include/ would be written among the project's "
        "files. Install into a folder outside the tree, for example\n"
        "  cmake --install BUILD --prefix $ENV{HOME}/.local/zudurered")
endfunction()

function(zud_install_prefix_check)
    foreach(component IN LISTS ARGN)
        install(CODE "include(\"${ZUD_INSTALL_PREFIX_CHECK_FILE}\")
zud_check_install_destination(\"${CMAKE_SOURCE_DIR}\")" COMPONENT ${component})
    endforeach()
endfunction()

# src/ holds the library's private headers (exesvc_svc_p.h and the others),
# which are not installed: a target that reads them (the tests, the desk
# host's modes that drive the worker, the line reader through the
# vocabulary) links zudurered_private, privately unless its own headers need
# them. Defined here once, for this project and for the fuzz project, which
# builds the same folders with its instrumentation. (tests/planted_race/, a
# project of its own against a finished build, adds src/ itself.)
get_filename_component(zud_private_root ${CMAKE_CURRENT_LIST_DIR}/.. ABSOLUTE)
add_library(zudurered_private INTERFACE)
target_include_directories(zudurered_private INTERFACE
    ${zud_private_root}/include ${zud_private_root}/src ${zud_private_root}/framework/include)
target_link_libraries(zudurered_private INTERFACE Qt5::Core)

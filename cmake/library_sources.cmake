# The sequencer's sources, relative to the project root: the library's target
# and the fuzz project, which compiles them with the fuzzer's instrumentation,
# list them from here, so that a new source file is added once.
set(ZUD_LIBRARY_SOURCES
    src/activity_outcome_p.h
    src/boot_wait_p.h
    src/exesvc_svc.cpp
    src/exesvc_svc_p.h
    src/line_writer_p.h
    src/load_order_p.h
    src/pending_stages.cpp
    src/pending_stages_p.h
    src/platform_p.h
    src/resolution_p.h
    src/resume_preparation.cpp
    src/resume_preparation_p.h
    src/vocabulary_p.h
    include/exesvc_svc.h
    include/resume_info.h
    framework/include/utils/clog)

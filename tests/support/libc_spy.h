// The test executables define sleep, malloc_trim and mallopt themselves:
// each call is recorded in the stand-in's call record ("sleep",
// "malloc_trim", "mallopt") and then handed to the C library's own.
#pragma once

namespace libcspy {
// Whether sleep() really sleeps; on by default.
void setSleepForwarding(bool forward);
} // namespace libcspy

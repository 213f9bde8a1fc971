// The test executables define sleep, malloc_trim and mallopt themselves:
// each call is recorded in the stand-in's call record ("sleep",
// "malloc_trim", "mallopt") and then handed to the C library's own.
// nanosleep, behind QThread::msleep, is recorded only for a thread that asks
// for it ("nanosleep" with the milliseconds asked for): Qt's own waits in
// the test thread would otherwise fill every journal.
#pragma once

namespace libcspy {
// Whether sleep() really sleeps; on by default.
void setSleepForwarding(bool forward);
// Whether the calling thread's nanosleep calls are recorded; off by default.
void setPauseRecording(bool record);
} // namespace libcspy

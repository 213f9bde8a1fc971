// The test executables define sleep, malloc_trim and mallopt themselves:
// each call is recorded in the stand-in's call record ("sleep",
// "malloc_trim", "mallopt") and then handed to the C library's own.
// nanosleep, behind QThread::msleep, is recorded only for a thread that asks
// for it ("nanosleep" with the milliseconds asked for): Qt's own waits in
// the test thread would otherwise fill every journal.
// The hand-over of the pixmap cache's clearing to the main thread is
// recorded only while a test asks for it: QPixmapCache::clear ("QPixmapCache::
// clear") and the wait for it (QSemaphore::tryAcquire, "QSemaphore::tryAcquire"
// with its count and milliseconds).
#pragma once

namespace libcspy {
// Whether sleep() really sleeps; on by default.
void setSleepForwarding(bool forward);
// Whether the calling thread's nanosleep calls are recorded; off by default.
void setPauseRecording(bool record);
// Whether QPixmapCache::clear and QSemaphore::tryAcquire are recorded; off by
// default.
void setHandOverRecording(bool record);
} // namespace libcspy

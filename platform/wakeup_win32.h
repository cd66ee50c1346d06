// Inside the Win32 backend: the event that the console control handler
// sets, so that the serial port's waits end on a stop signal along with
// their own events, even one that came just before they began.
#ifndef PSP_PLATFORM_WAKEUP_WIN32_H
#define PSP_PLATFORM_WAKEUP_WIN32_H

namespace platform::wakeup {

// A manual-reset event (a HANDLE), set from the first stop signal on and
// never reset; it exists from the first call, before watchStopSignals().
void *stopEvent();

} // namespace platform::wakeup

#endif

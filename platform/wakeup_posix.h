// Inside the POSIX backend: the self-pipes that the signal handler writes,
// so that the serial port's waits poll them along with the line and a
// signal that comes just before a wait still ends it.
#ifndef PSP_PLATFORM_WAKEUP_POSIX_H
#define PSP_PLATFORM_WAKEUP_POSIX_H

namespace platform::wakeup {

// Readable from the first stop signal on; -1 before watchStopSignals().
int stopFd();

// Readable while a Ctrl-Z waits for suspendNow(); -1 before
// watchStopSignals().
int suspendFd();

} // namespace platform::wakeup

#endif

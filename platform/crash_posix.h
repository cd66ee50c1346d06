// Inside the POSIX backend: the crash handler (guardian_posix.cpp), which
// writes the guarded lines' stops and then lets the crash end the program,
// and the other steps a crash takes on the way (the terminal given back).
#ifndef PSP_PLATFORM_CRASH_POSIX_H
#define PSP_PLATFORM_CRASH_POSIX_H

namespace platform::crash {

// Installs the handler for the crash signals, once; then adds step, an
// async-signal-safe call that the handler makes after the stops (null:
// none). At most a few steps.
void handle(void (*step)());

} // namespace platform::crash

#endif

// Whether the log on standard error goes to the journal, which stamps and
// ranks each line itself.
#ifndef PSP_PLATFORM_LOG_STREAM_H
#define PSP_PLATFORM_LOG_STREAM_H

namespace platform {

// True when JOURNAL_STREAM ("DEVICE:INODE", set by systemd for a service
// whose output it reads) names this process's standard error itself. Its
// children inherit the variable whatever becomes of their standard error:
// a shell in a terminal that a user service started has it, with its
// standard error on the terminal or in a file.
bool standardErrorIsJournal();

} // namespace platform

#endif

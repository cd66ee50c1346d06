// Windows has no journal: the log is always stamped.
#include "log_stream.h"

namespace platform {

bool standardErrorIsJournal() { return false; }

} // namespace platform

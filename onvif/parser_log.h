// Where libxml2's own messages go: a host that mounts the front end gives
// its log, so that the parser never writes to standard error itself.
#ifndef PSP_ONVIF_PARSER_LOG_H
#define PSP_ONVIF_PARSER_LOG_H

#include "log.h"

namespace onvif {

// What libxml2 says while parsing (an encoding it cannot convert, say) goes
// to this log, as messages a peer caused, and nowhere else; with none, it
// is dropped. For the whole process, every thread that parses.
void sendParserMessagesTo(common::Log *log);

} // namespace onvif

#endif

// The headers of every response: nothing cached, types as declared, no
// framing by other pages.
#ifndef PTZCONSOLE_RESPONSE_HEADERS_H
#define PTZCONSOLE_RESPONSE_HEADERS_H

#include <boost/beast/http/fields.hpp>

namespace console {

void addConsoleHeaders(boost::beast::http::fields &fields);

} // namespace console

#endif

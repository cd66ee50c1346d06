// Asio compiled once, here, for every file of the console: the other files
// see only its declarations (BOOST_ASIO_SEPARATE_COMPILATION), which keeps
// the server's files quick to compile. With TLS, its OpenSSL streams are
// compiled here too. Beast has a file of its own (beast_src.cpp), so that
// neither takes long to compile again.
#include <boost/asio/impl/src.hpp>
#if PSP_WITH_TLS
#include <boost/asio/ssl/impl/src.hpp>
#endif

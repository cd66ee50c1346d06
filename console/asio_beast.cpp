// Asio and Beast compiled once, here, for every file of the console: the
// other files see only their declarations (BOOST_ASIO_SEPARATE_COMPILATION,
// BOOST_BEAST_SEPARATE_COMPILATION), which keeps the server's files quick
// to compile. With TLS, Asio's OpenSSL streams are compiled here too.
#include <boost/asio/impl/src.hpp>
#include <boost/beast/src.hpp>
#if PSP_WITH_TLS
#include <boost/asio/ssl/impl/src.hpp>
#endif

// Beast compiled once, here, for every file of the console: the other
// files see only its declarations (BOOST_BEAST_SEPARATE_COMPILATION). Asio's
// own part is compiled in asio_src.cpp.
#include <boost/beast/src.hpp>

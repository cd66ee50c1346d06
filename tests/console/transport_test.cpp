// A connection's stream hands Beast's reads and writes of many buffers to
// one compiled path that takes a bounded number of them per call: what is
// written arrives whole and in order, and a read fills the buffers in
// turn, however many there are and wherever empty ones lie.
#include "transport.h"

#include <boost/asio/io_context.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/write.hpp>

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace console {
namespace {

namespace asio = boost::asio;
using asio::ip::tcp;

struct PiecesCase {
  const char *name;
  std::vector<std::string> pieces;
};

std::vector<std::string> numbered(int count, bool emptyBetween) {
  std::vector<std::string> pieces;
  for (int i = 0; i < count; ++i) {
    pieces.push_back(std::to_string(i) + ",");
    if (emptyBetween)
      pieces.emplace_back();
  }
  return pieces;
}

std::vector<PiecesCase> piecesCases() {
  return {
      {"one buffer", {"hello"}},
      {"as many as one call takes", numbered(64, false)},
      {"more than one call takes", numbered(200, false)},
      {"empty ones among them", numbered(100, true)},
      {"empty ones first", {"", "", "", "x", "", "yz"}},
  };
}

std::string joined(const std::vector<std::string> &pieces) {
  std::string all;
  for (const std::string &piece : pieces)
    all += piece;
  return all;
}

// The server's end of a loopback connection in a Transport, the client's
// end as a plain socket.
struct Loopback {
  Loopback() {
    tcp::acceptor acceptor(loop, {asio::ip::make_address("127.0.0.1"), 0});
    client.connect(acceptor.local_endpoint());
    server.emplace(acceptor.accept());
  }
  asio::io_context loop;
  tcp::socket client{loop};
  std::optional<Transport> server;
};

TEST(Transport, ManyBuffersGoOutWholeAndInOrder) {
  for (const PiecesCase &c : piecesCases()) {
    Loopback link;
    std::vector<asio::const_buffer> out;
    out.reserve(c.pieces.size());
    for (const std::string &piece : c.pieces)
      out.push_back(asio::buffer(piece));
    const std::string expected = joined(c.pieces);
    boost::system::error_code writeError = asio::error::would_block;
    std::size_t written = 0;
    asio::async_write(*link.server, out,
                      [&](boost::system::error_code e, std::size_t n) {
                        writeError = e;
                        written = n;
                      });
    link.loop.run();
    EXPECT_FALSE(writeError) << c.name << ": " << writeError.message();
    EXPECT_EQ(written, expected.size()) << c.name;
    std::string received(expected.size(), '\0');
    asio::read(link.client, asio::buffer(received));
    EXPECT_EQ(received, expected) << c.name;
  }
}

TEST(Transport, AReadFillsManyBuffersInTurn) {
  for (const PiecesCase &c : piecesCases()) {
    Loopback link;
    const std::string sent = joined(c.pieces);
    asio::write(link.client, asio::buffer(sent));
    std::vector<std::string> in;
    in.reserve(c.pieces.size());
    for (const std::string &piece : c.pieces)
      in.emplace_back(piece.size(), '\0');
    std::vector<asio::mutable_buffer> buffers;
    buffers.reserve(in.size());
    for (std::string &piece : in)
      buffers.push_back(asio::buffer(piece));
    boost::system::error_code readError = asio::error::would_block;
    asio::async_read(
        *link.server, buffers,
        [&](boost::system::error_code e, std::size_t) { readError = e; });
    link.loop.run();
    EXPECT_FALSE(readError) << c.name << ": " << readError.message();
    EXPECT_EQ(in, c.pieces) << c.name;
  }
}

} // namespace
} // namespace console

// Every open connection, in the order of its last activity (a byte or a
// message received from it), under a cap. A new connection at the cap
// closes the one idle longest to make room, so that a new request always
// gets in, whoever holds the other connections: on loopback the operator
// and a hostile local process share one address, so no rule by address
// could tell them apart.
#ifndef PTZCONSOLE_CONNECTION_TABLE_H
#define PTZCONSOLE_CONNECTION_TABLE_H

#include <cstddef>
#include <cstdint>
#include <functional>
#include <list>
#include <unordered_map>

namespace console {

class ConnectionTable {
public:
  using Id = std::uint64_t;
  // Closes a connection; it leaves the table when it has gone.
  using Closer = std::function<void()>;

  explicit ConnectionTable(std::size_t cap);

  // A new connection, the most recently active. At the cap, the connection idle
  // longest leaves the table and is closed first.
  Id add(Closer close);
  // A byte or a message came from it. Unknown ids are ignored, here and
  // below: an evicted connection learns of it later.
  void touch(Id id);
  // The connection changed hands (a request became an event stream).
  void rebind(Id id, Closer close);
  void remove(Id id);
  // Closes the connection idle longest (the process ran out of files).
  void closeIdlest();
  // Closes every connection (shutdown).
  void closeAll();

  std::size_t size() const { return order_.size(); }
  std::size_t cap() const { return cap_; }

private:
  void evict();

  struct Entry {
    Id id;
    Closer close;
  };
  std::size_t cap_;
  Id last_ = 0;
  std::list<Entry> order_; // idle longest first
  std::unordered_map<Id, std::list<Entry>::iterator> index_;
};

// The cap for an open-file limit: what the process may hold, less its own
// files, within limits::kMaxConnections.
std::size_t connectionCap(std::size_t openFileLimit);

} // namespace console

#endif

// The open connections by last activity, and the cap on them.
#include "connection_table.h"

#include "http_limits.h"

#include <algorithm>
#include <utility>

namespace console {

// A cap of 0 is raised to 1, or the loop in add would evict from an empty list.
ConnectionTable::ConnectionTable(std::size_t cap)
    : cap_(std::max<std::size_t>(cap, 1)) {}

ConnectionTable::Id ConnectionTable::add(Closer close) {
  while (order_.size() >= cap_)
    evict();
  // Ids start at 1, which leaves 0 to mean "not in the table" in a Connection.
  const Id id = ++last_;
  order_.push_back({id, std::move(close)});
  index_[id] = std::prev(order_.end());
  return id;
}

// The entry leaves list and index before its closer runs, so a remove of the same id from within
// finds nothing.
void ConnectionTable::evict() {
  Entry victim = std::move(order_.front());
  index_.erase(victim.id);
  order_.pop_front();
  victim.close();
}

void ConnectionTable::closeIdlest() {
  if (!order_.empty())
    evict();
}

void ConnectionTable::touch(Id id) {
  auto it = index_.find(id);
  // Splicing keeps the iterator held in index_ valid.
  if (it != index_.end())
    order_.splice(order_.end(), order_, it->second);
}

void ConnectionTable::rebind(Id id, Closer close) {
  auto it = index_.find(id);
  if (it != index_.end())
    it->second->close = std::move(close);
}

void ConnectionTable::remove(Id id) {
  auto it = index_.find(id);
  if (it == index_.end())
    return;
  order_.erase(it->second);
  index_.erase(it);
}

void ConnectionTable::closeAll() {
  // Closers run over a local list, so one that calls remove cannot upset the loop.
  std::list<Entry> all = std::move(order_);
  order_.clear();
  index_.clear();
  for (Entry &entry : all)
    entry.close();
}

std::size_t connectionCap(std::size_t openFileLimit) {
  // With R reserved, a limit of 2R gives R and 2R+1 gives R+1; 0 or 1 halves to 0, then clamps to
  // 1.
  const std::size_t usable = openFileLimit > 2 * limits::kReservedFiles
                                 ? openFileLimit - limits::kReservedFiles
                                 : openFileLimit / 2;
  return std::clamp<std::size_t>(usable, 1, limits::kMaxConnections);
}

} // namespace console

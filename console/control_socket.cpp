// The control socket's greeting, events and end; its messages are read
// by socketMessage (server_parts.cpp).
#include "control_socket.h"

#include "http_limits.h"

#include <boost/beast/websocket.hpp>

#include <utility>

namespace console {

ControlSocket::ControlSocket(Transport stream, ServerParts &parts,
                             ConnectionTable::Id id, std::string client)
    : ws_(std::move(stream)), buffer_(limits::kMaxBody), parts_(parts), id_(id),
      owner_(newOwner(parts)), client_(std::move(client)) {}

ControlSocket::~ControlSocket() { parts_.table.remove(id_); }

void ControlSocket::opened() {
  ws_.text(true);
  for (const std::string &json : greeting(parts_))
    send(std::make_shared<const std::string>(json));
  parts_.hub.subscribe(shared_from_this());
  read();
}

void ControlSocket::deliver(const std::shared_ptr<const Event> &event) {
  send(std::shared_ptr<const std::string>(event, &event->json));
}

// Once, whatever ended it: the page's motion stops now.
void ControlSocket::ended() {
  if (ended_)
    return;
  ended_ = true;
  letGo();
  close();
}

void ControlSocket::letGo() {
  if (released_)
    return;
  released_ = true;
  release(parts_, owner_);
}

void ControlSocket::close() { ws_.next_layer().close(); }

} // namespace console

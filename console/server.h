// `serve`: the web console over HTTP, with a JSON API and an event stream
// of frames and dome pictures, until a stop signal.
#ifndef PTZCONSOLE_SERVER_H
#define PTZCONSOLE_SERVER_H

#include "console.h"
#include "extension.h"

#include <iosfwd>
#include <string>
#include <vector>

namespace ptzconsole {

struct ServeOptions {
  std::string host = "127.0.0.1";
  int port = 8080;   // 0: any free port, printed at start
  std::string token; // required from clients when set; generated off loopback
  std::vector<int> addresses{1};
  bool quiet = false; // print only the address line and errors
  std::chrono::microseconds frameTime = kFrameTime4800; // of the line
  Extension *extension = nullptr; // served beside the console, if any
};

// Reads "HOST:PORT", "[V6]:PORT" or ":PORT" (loopback) into the options.
// Returns false with a message for anything else.
bool parseListen(const std::string &text, ServeOptions &options,
                 std::string &error);

// Serves until a stop signal or a line failure, then stops every camera;
// Ctrl-Z stops every camera before the program is suspended. Prints the
// page's address first (with the token, the only place it is ever shown),
// then one line per frame. Returns the exit status: 1 when the line failed;
// 2 when the address cannot be bound; 128+N after stop signal N.
int serve(ServeOptions options, const DriverApi &api, FrameSink &sink,
          std::ostream &out, std::ostream &err);

} // namespace ptzconsole

#endif

// Runs the console on its own until the bench host dispatches `serve`.
#include "serve_command.h"

#include <iostream>
#include <string>
#include <vector>

int main(int argc, char **argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  if (args.empty() || args.front() != "serve") {
    std::cerr << "usage: ptzconsole serve [options]\n";
    return 2;
  }
  args.erase(args.begin());
  return ptzconsole::serveCommand(args, std::cout, std::cerr);
}

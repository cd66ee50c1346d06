// Latched buttons: those the capabilities document declares with `checked`
// (the auxiliary outputs). A click presses one that is off and releases one
// that is on, so a light or a wiper stays on between clicks; the state is
// the console's, per camera, shared by every page. What a click changes is
// what was last asked for, so that two quick clicks press and release; what
// the pages are shown is what was last written to the line.
#ifndef PTZCONSOLE_LATCHES_H
#define PTZCONSOLE_LATCHES_H

#include "capabilities.h"

#include <map>
#include <string>
#include <utility>
#include <vector>

namespace console {

class Latches {
public:
  // Every latched button of the document on every camera, in the state the
  // document gives.
  Latches(const std::vector<hostcore::Button> &buttons,
          const std::vector<int> &cameras);

  bool isLatched(const std::string &button) const;
  // What the last request asked for (false for an unknown button).
  bool wanted(int camera, const std::string &button) const;
  void asked(int camera, const std::string &button, bool on);
  // Its frame went out; true when the state shown changed.
  bool written(int camera, const std::string &button, bool on);
  // Its frame never will: the wish falls back to what was written.
  void dropped(int camera, const std::string &button);

  // The states as written, by button.
  std::map<std::string, bool> states(int camera) const;

private:
  struct State {
    bool written = false;
    bool wanted = false;
  };
  std::vector<std::string> buttons_;
  std::map<std::pair<int, std::string>, State> states_;
};

} // namespace console

#endif

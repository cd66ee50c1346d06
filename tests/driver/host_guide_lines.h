// The lines of docs/host-guide.md, which the host guide's tests read.
#ifndef PSP_TESTS_HOST_GUIDE_LINES_H
#define PSP_TESTS_HOST_GUIDE_LINES_H

#include <fstream>
#include <string>
#include <vector>

inline std::vector<std::string> guideLines() {
  std::ifstream file(PSP_HOST_GUIDE);
  std::vector<std::string> lines;
  for (std::string line; std::getline(file, line);)
    lines.push_back(line);
  return lines;
}

#endif

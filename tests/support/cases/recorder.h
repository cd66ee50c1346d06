// A recording SendCallback: the host side of an instance in the tests,
// keeping every frame the driver hands over.
#ifndef PELCO_TESTS_RECORDER_H
#define PELCO_TESTS_RECORDER_H

#include "hex_bytes.h"
#include "pelco_spectra_p.h"

#include <cstdint>
#include <string>
#include <vector>

namespace cases {

// Pass the Recorder itself as the instance's send context: the callback
// finds its record through it, so frames sent with any other context land
// elsewhere (or, with a null one, nowhere) and show as missing here.
struct Recorder {
  struct Sent {
    void *context;
    std::int32_t count;
    std::vector<std::uint8_t> bytes;
  };
  std::vector<Sent> calls;

  static std::int32_t ZEVDLL_CALL record(void *context,
                                         const std::uint8_t *bytes,
                                         std::int32_t count) {
    auto *self = static_cast<Recorder *>(context);
    if (self == nullptr)
      return 0;
    Sent sent{context, count, {}};
    if (bytes != nullptr && count > 0)
      sent.bytes.assign(bytes, bytes + count);
    self->calls.push_back(sent);
    return 0;
  }

  // Frames as "A0 00 ... | A0 ...".
  std::string frames() const {
    std::string out;
    for (const Sent &s : calls) {
      if (!out.empty())
        out += " | ";
      out += hexText(s.bytes);
    }
    return out;
  }
};

} // namespace cases

#endif

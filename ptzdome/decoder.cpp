// Stream decoder: cuts the byte stream into sealed frames and reports what
// it had to throw away.
#include "frame_bytes.h"
#include "ptzdome.h"

#include <cstring>
#include <new>

struct ptzdome_decoder {
  ptzdome_frame_handler onFrame;
  ptzdome_reject_handler onReject;
  void *user;
  std::uint8_t frame[PTZDOME_FRAME_SIZE]; // bytes since the last start byte
  std::size_t frameLength;
  std::uint8_t stray[64]; // bytes outside any frame, not yet reported
  std::size_t strayLength;
};

namespace {

void reject(ptzdome_decoder &d, const std::uint8_t *bytes, std::size_t count,
            ptzdome_reject reason) {
  if (count > 0 && d.onReject != nullptr)
    d.onReject(d.user, bytes, count, reason);
}

void flushStray(ptzdome_decoder &d) {
  reject(d, d.stray, d.strayLength, PTZDOME_REJECT_NO_START);
  d.strayLength = 0;
}

void pushByte(ptzdome_decoder &d, std::uint8_t byte);

// Eight bytes from a start byte: a frame, or a rejection followed by a
// rescan of the rest, which may hold the start of the next frame.
void closeFrame(ptzdome_decoder &d) {
  using namespace ptzdome;
  const std::uint8_t *f = d.frame;
  if (f[kEndByte] == kFrameEnd && f[kChecksumByte] == checksum(f)) {
    d.frameLength = 0;
    if (d.onFrame != nullptr)
      d.onFrame(d.user, f);
    return;
  }
  const ptzdome_reject reason = f[kEndByte] != kFrameEnd
                                    ? PTZDOME_REJECT_END_BYTE
                                    : PTZDOME_REJECT_CHECKSUM;
  std::size_t resync = 1;
  while (resync < PTZDOME_FRAME_SIZE && f[resync] != kFrameStart)
    ++resync;
  std::uint8_t rest[PTZDOME_FRAME_SIZE];
  const std::size_t restLength = PTZDOME_FRAME_SIZE - resync;
  std::memcpy(rest, f + resync, restLength);
  d.frameLength = 0;
  reject(d, f, resync, reason);
  for (std::size_t i = 0; i < restLength; ++i)
    pushByte(d, rest[i]);
}

void pushByte(ptzdome_decoder &d, std::uint8_t byte) {
  if (d.frameLength == 0) {
    if (byte != ptzdome::kFrameStart) {
      if (d.strayLength == sizeof d.stray)
        flushStray(d);
      d.stray[d.strayLength++] = byte;
      return;
    }
    flushStray(d);
  }
  d.frame[d.frameLength++] = byte;
  if (d.frameLength == PTZDOME_FRAME_SIZE)
    closeFrame(d);
}

} // namespace

extern "C" {

const char *ptzdome_reject_text(ptzdome_reject reason) {
  switch (reason) {
  case PTZDOME_REJECT_NO_START:
    return "no start byte";
  case PTZDOME_REJECT_END_BYTE:
    return "bad end byte";
  case PTZDOME_REJECT_CHECKSUM:
    return "bad checksum";
  case PTZDOME_REJECT_INCOMPLETE:
    return "incomplete frame";
  }
  return "unknown reason";
}

ptzdome_decoder *ptzdome_decoder_new(ptzdome_frame_handler on_frame,
                                     ptzdome_reject_handler on_reject,
                                     void *user) {
  auto *d = new (std::nothrow) ptzdome_decoder{};
  if (d != nullptr) {
    d->onFrame = on_frame;
    d->onReject = on_reject;
    d->user = user;
  }
  return d;
}

void ptzdome_decoder_free(ptzdome_decoder *decoder) { delete decoder; }

void ptzdome_decoder_feed(ptzdome_decoder *decoder, const std::uint8_t *bytes,
                          std::size_t count) {
  if (decoder == nullptr || (bytes == nullptr && count > 0))
    return;
  for (std::size_t i = 0; i < count; ++i)
    pushByte(*decoder, bytes[i]);
  flushStray(*decoder);
}

void ptzdome_decoder_finish(ptzdome_decoder *decoder) {
  if (decoder == nullptr)
    return;
  flushStray(*decoder);
  reject(*decoder, decoder->frame, decoder->frameLength,
         PTZDOME_REJECT_INCOMPLETE);
  decoder->frameLength = 0;
}

} // extern "C"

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
  // A D-protocol frame being read: bytes since its start byte 0xFF.
  std::uint8_t other[PTZDOME_D_FRAME_SIZE];
  std::size_t otherLength;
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

void addStray(ptzdome_decoder &d, std::uint8_t byte) {
  if (d.strayLength == sizeof d.stray)
    flushStray(d);
  d.stray[d.strayLength++] = byte;
}

void pushByte(ptzdome_decoder &d, std::uint8_t byte);

// Pushes the bytes again, one by one: the rest of a rejected run may hold
// the start of the next frame.
void rescan(ptzdome_decoder &d, const std::uint8_t *bytes, std::size_t count) {
  std::uint8_t copy[PTZDOME_FRAME_SIZE];
  std::memcpy(copy, bytes, count);
  for (std::size_t i = 0; i < count; ++i)
    pushByte(d, copy[i]);
}

// Seven bytes from a 0xFF: a D-protocol frame, reported as such, or a
// stray 0xFF and the rest scanned again. Another protocol on the same bus
// is told apart from noise, so that the monitor can name it.
void closeOther(ptzdome_decoder &d) {
  const std::uint8_t *f = d.other;
  d.otherLength = 0;
  if (ptzdome::dSum(f) == f[PTZDOME_D_FRAME_SIZE - 1]) {
    flushStray(d);
    reject(d, f, PTZDOME_D_FRAME_SIZE, PTZDOME_REJECT_D_PROTOCOL);
    return;
  }
  addStray(d, f[0]);
  rescan(d, f + 1, PTZDOME_D_FRAME_SIZE - 1);
}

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
  d.frameLength = 0;
  reject(d, f, resync, reason);
  rescan(d, f + resync, PTZDOME_FRAME_SIZE - resync);
}

void pushByte(ptzdome_decoder &d, std::uint8_t byte) {
  if (d.otherLength > 0) {
    d.other[d.otherLength++] = byte;
    if (d.otherLength == PTZDOME_D_FRAME_SIZE)
      closeOther(d);
    return;
  }
  if (d.frameLength == 0) {
    if (byte == ptzdome::kOtherStart) {
      d.other[d.otherLength++] = byte;
      return;
    }
    if (byte != ptzdome::kFrameStart) {
      addStray(d, byte);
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
  case PTZDOME_REJECT_D_PROTOCOL:
    return "D-protocol frame";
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
  // A D-protocol frame cut short is stray bytes, which may hold more.
  while (decoder->otherLength > 0) {
    std::uint8_t rest[PTZDOME_D_FRAME_SIZE];
    const std::size_t count = decoder->otherLength;
    std::memcpy(rest, decoder->other, count);
    decoder->otherLength = 0;
    addStray(*decoder, rest[0]);
    rescan(*decoder, rest + 1, count - 1);
  }
  flushStray(*decoder);
  reject(*decoder, decoder->frame, decoder->frameLength,
         PTZDOME_REJECT_INCOMPLETE);
  decoder->frameLength = 0;
}

} // extern "C"

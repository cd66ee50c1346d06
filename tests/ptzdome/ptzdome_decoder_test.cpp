// The virtual dome's stream decoder and frame decoder, as tables of byte
// streams and frames written as on the wire.
#include "hex_bytes.h"
#include "ptzdome.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace {

// What the handlers saw, one string per call:
// "frame A0 ..." or "<reason>: 12 34".
struct Seen {
  // Both handlers append to this one list, so a test sees accepted frames and rejected bytes in
  // the order the decoder reported them.
  std::vector<std::string> events;

  // The decoder takes plain function pointers, so the handlers are static and get their object
  // back through user, the address of a Seen given to ptzdome_decoder_new. The bytes are turned
  // into text during the call, so nothing keeps a pointer to them.
  static void frame(void *user, const std::uint8_t *f) {
    static_cast<Seen *>(user)->events.push_back("frame " +
                                                hexText(f, PTZDOME_FRAME_SIZE));
  }
  // A rejected run has no fixed length, hence n: three bytes for a truncated frame, seven for a
  // D-protocol frame.
  static void reject(void *user, const std::uint8_t *b, std::size_t n,
                     ptzdome_reject reason) {
    static_cast<Seen *>(user)->events.push_back(
        std::string(ptzdome_reject_text(reason)) + ": " + hexText(b, n));
  }
};

// No event is an empty string, as both handlers write a prefix, so an empty out does mean the
// first event and no separator gets lost. An empty list gives "".
std::string joined(const std::vector<std::string> &events) {
  std::string out;
  for (const std::string &e : events)
    out += (out.empty() ? "" : " | ") + e;
  return out;
}

// How the input is cut into reads is part of a case: the same frame bytes must give the same
// events in one read, in two, or byte by byte.
struct StreamCase {
  const char *name;
  std::vector<const char *> reads; // one feed call each
  bool finish;                     // then end of input
  const char *events;              // joined with " | "
};

// A valid frame's last byte is the XOR of the seven before it: A0, 12, 1C, 06 and AF give 07. The
// end byte is judged before the checksum: in A0 00 00 09 00 01 AE 07 the XOR would be 06, so both
// are wrong, yet the event says "bad end byte".
TEST(PtzdomeDecoder, StreamTable) {
  // After a bad frame, the bytes up to the next A0 inside it are rejected and decoding resumes
  // there. In A0 00 00 07 00 A0 AF A9 the XOR is A8, so five bytes go as a bad checksum. The next
  // eight bytes, from the inner A0, have 09 where AF belongs, so A0 AF A9 goes as a bad end byte.
  // A valid frame is taken whole, which is why an A0 as address or preset number does no harm.
  const StreamCase cases[] = {
      {"one frame",
       {"A0 00 00 12 1C 06 AF 07"},
       false,
       "frame A0 00 00 12 1C 06 AF 07"},
      {"frame split across two reads",
       {"A0 00 00", "12 1C 06 AF 07"},
       false,
       "frame A0 00 00 12 1C 06 AF 07"},
      {"frame split into single bytes",
       {"A0", "00", "00", "09", "00", "01", "AF", "07"},
       false,
       "frame A0 00 00 09 00 01 AF 07"},
      {"two frames in one read, second split",
       {"A0 00 00 07 00 5F AF 57 A0 00 00", "03 00 5F AF 53"},
       false,
       "frame A0 00 00 07 00 5F AF 57 | frame A0 00 00 03 00 5F AF 53"},
      {"garbage before a frame",
       {"12 34 A0 00 00 00 00 00 AF 0F"},
       false,
       "no start byte: 12 34 | frame A0 00 00 00 00 00 AF 0F"},
      {"garbage at the end of a read is reported at once",
       {"A0 00 00 00 00 00 AF 0F 55", "A0 00 00 00 00 00 AF 0F"},
       false,
       "frame A0 00 00 00 00 00 AF 0F | no start byte: 55 | "
       "frame A0 00 00 00 00 00 AF 0F"},
      {"bad checksum, then a good frame",
       {"A0 00 00 09 00 01 AF 08 A0 00 00 0B 00 01 AF 05"},
       false,
       "bad checksum: A0 00 00 09 00 01 AF 08 | frame A0 00 00 0B 00 01 AF 05"},
      {"bad end byte",
       {"A0 00 00 09 00 01 AE 07"},
       false,
       "bad end byte: A0 00 00 09 00 01 AE 07"},
      {"truncated frame, resync on the next start byte",
       {"A0 00 00 A0 00 00 09 00 01 AF 07"},
       false,
       "bad end byte: A0 00 00 | frame A0 00 00 09 00 01 AF 07"},
      {"resync chains through start bytes inside a bad frame",
       {"A0 00 00 07 00 A0 AF A9 A0 00 00 09 00 01 AF 07"},
       false,
       "bad checksum: A0 00 00 07 00 | bad end byte: A0 AF A9 | "
       "frame A0 00 00 09 00 01 AF 07"},
      {"start byte as the address is not a resync point",
       {"A0 A0 00 00 00 00 AF AF"},
       false,
       "frame A0 A0 00 00 00 00 AF AF"},
      {"start byte as a preset number",
       {"A0 00 00 07 00 A0 AF A8"},
       false,
       "frame A0 00 00 07 00 A0 AF A8"},
      {"input ends inside a frame",
       {"A0 00 00 09"},
       true,
       "incomplete frame: A0 00 00 09"},
      {"a D-protocol frame is named, not noise",
       {"FF 01 00 02 20 00 23"},
       false,
       "D-protocol frame: FF 01 00 02 20 00 23"},
      {"D-protocol frames between P frames, one split across reads",
       {"A0 00 00 00 00 00 AF 0F FF 01 00", "02 20 00 23 FF 01 00 00 00 00 01"
                                            " A0 00 00 00 00 00 AF 0F"},
       false,
       "frame A0 00 00 00 00 00 AF 0F | D-protocol frame: FF 01 00 02 20 00 23"
       " | D-protocol frame: FF 01 00 00 00 00 01 | "
       "frame A0 00 00 00 00 00 AF 0F"},
      {"a 0xFF that starts no D-protocol frame, then a P frame",
       {"12 FF A0 00 00 00 00 00 AF 0F"},
       false,
       "no start byte: 12 FF | frame A0 00 00 00 00 00 AF 0F"},
      {"a D-protocol frame with a bad sum is noise",
       {"FF 01 00 02 20 00 24"},
       false,
       "no start byte: FF 01 00 02 20 00 24"},
      {"input ends inside a D-protocol frame",
       {"FF 01 00"},
       true,
       "no start byte: FF 01 00"},
      {"input ends between frames",
       {"A0 00 00 00 00 00 AF 0F"},
       true,
       "frame A0 00 00 00 00 00 AF 0F"},
  };
  for (const StreamCase &c : cases) {
    Seen seen;
    // seen is declared before the decoder is made and outlives it, as the decoder holds its
    // address until it is freed.
    ptzdome_decoder *d = ptzdome_decoder_new(Seen::frame, Seen::reject, &seen);
    ASSERT_NE(d, nullptr);
    for (const char *read : c.reads) {
      // b lasts for one read, so the decoder has to hold the bytes of an unfinished frame itself.
      const std::vector<std::uint8_t> b = hexBytes(read);
      ptzdome_decoder_feed(d, b.data(), b.size());
    }
    // Without this call a partial frame stays pending and is not reported. With it, A0 00 00 09
    // comes out as an incomplete frame, while FF 01 00 counts as noise.
    if (c.finish)
      ptzdome_decoder_finish(d);
    ptzdome_decoder_free(d);
    EXPECT_EQ(joined(seen.events), c.events) << c.name;
  }
}

// The decoder may split the noise over several events, so the test adds up the bytes instead of
// expecting one event. It makes no finish call: noise must not wait for the end of input.
TEST(PtzdomeDecoder, LongGarbageIsReportedWhole) {
  Seen seen;
  ptzdome_decoder *d = ptzdome_decoder_new(Seen::frame, Seen::reject, &seen);
  const std::vector<std::uint8_t> noise(200, 0x55);
  ptzdome_decoder_feed(d, noise.data(), noise.size());
  ptzdome_decoder_free(d);
  std::size_t rejected = 0;
  for (const std::string &e : seen.events) {
    // This has to be an ASSERT: the subtraction below is unsigned and would wrap on an event
    // shorter than the prefix.
    ASSERT_EQ(e.rfind("no start byte: ", 0), 0u) << e;
    // n bytes print as 3n - 1 characters, two digits each with spaces between, so adding 1 and
    // dividing by 3 gives n back: "55 55" has 5 characters, and 6 / 3 is 2.
    rejected += (e.size() - std::string("no start byte: ").size() + 1) / 3;
  }
  EXPECT_EQ(rejected, noise.size());
}

// An unknown command's meaning repeats the four bytes after the address. Opposite directions
// together (06, 18) and a speed above 3F count as unknown, not as motion.
struct DecodeCase {
  const char *frame;
  const char *kind;
  const char *meaning;
};

// Every frame the driver emits, then frames it never emits.
const DecodeCase kDecodeCases[] = {
    {"A0 00 00 12 1C 06 AF 07", "motion", "pan right 28, tilt down 6"},
    {"A0 00 00 00 00 00 AF 0F", "stop", "stop"},
    {"A0 00 00 02 00 00 AF 0D", "motion", "pan right 0"},
    {"A0 00 00 04 3F 00 AF 34", "motion", "pan left 63"},
    {"A0 00 00 08 00 3F AF 38", "motion", "tilt up 63"},
    {"A0 00 00 0C 3F 3F AF 03", "motion", "pan left 63, tilt up 63"},
    {"A0 00 00 20 00 00 AF 2F", "motion", "zoom tele"},
    {"A0 00 00 42 11 00 AF 5C", "motion", "pan right 17, zoom wide"},
    {"A0 00 01 00 00 00 AF 0E", "motion", "focus far"},
    {"A0 00 02 00 00 00 AF 0D", "motion", "focus near"},
    {"A0 00 04 00 00 00 AF 0B", "motion", "iris open"},
    {"A0 00 08 00 00 00 AF 07", "motion", "iris close"},
    {"A0 00 00 07 00 5F AF 57", "go_to_preset", "go to preset 95"},
    {"A0 00 00 03 00 5F AF 53", "set_preset", "set preset 95"},
    {"A0 00 00 07 00 00 AF 08", "go_to_preset", "go to preset 0"},
    {"A0 00 00 09 00 01 AF 07", "set_aux", "set aux 1"},
    {"A0 00 00 0B 00 01 AF 05", "clear_aux", "clear aux 1"},
    {"A0 00 00 09 00 08 AF 0E", "set_aux", "set aux 8"},
    {"A0 00 00 05 00 01 AF 0B", "unknown", "unknown command 00 05 00 01"},
    {"A0 00 10 00 00 00 AF 1F", "unknown", "unknown command 10 00 00 00"},
    {"A0 00 00 80 00 00 AF 8F", "unknown", "unknown command 00 80 00 00"},
    {"A0 00 00 06 01 00 AF 08", "unknown", "unknown command 00 06 01 00"},
    {"A0 00 00 18 00 01 AF 16", "unknown", "unknown command 00 18 00 01"},
    {"A0 00 03 00 00 00 AF 0C", "unknown", "unknown command 03 00 00 00"},
    {"A0 00 00 00 05 00 AF 0A", "unknown", "unknown command 00 00 05 00"},
    {"A0 00 00 02 40 00 AF 4D", "unknown", "unknown command 00 02 40 00"},
    {"A0 00 00 07 01 01 AF 08", "unknown", "unknown command 00 07 01 01"},
};

TEST(PtzdomeDecode, FrameTable) {
  for (const DecodeCase &c : kDecodeCases) {
    const std::vector<std::uint8_t> f = hexBytes(c.frame);
    // Left uninitialised on purpose of the check: ptzdome_decode has to fill in kind and meaning
    // for unknown frames too.
    ptzdome_command command;
    const ptzdome_kind kind = ptzdome_decode(f.data(), &command);
    EXPECT_EQ(kind, command.kind) << c.frame;
    EXPECT_STREQ(ptzdome_kind_name(kind), c.kind) << c.frame;
    EXPECT_STREQ(command.meaning, c.meaning) << c.frame;
  }
}

// What the monitor says of the other protocol's frames.
TEST(PtzdomeDecode, DProtocolFrameTable) {
  // The last byte is the sum of the five after FF: 05 + 00 + 0C + 10 + 3F is 60. Unlike the P
  // decoder, this text names contradictory bits side by side, as in "focus far, focus near".
  const std::pair<const char *, const char *> rows[] = {
      {"FF 01 00 02 20 00 23", "pan right 32"},
      {"FF 01 00 00 00 00 01", "stop"},
      {"FF 05 00 0C 10 3F 60", "pan left 16, tilt up 63"},
      {"FF 01 00 30 00 08 39", "tilt down 8, zoom tele"},
      {"FF 01 01 80 00 00 82", "focus far, focus near"},
      {"FF 01 06 00 00 00 07", "iris open, iris close"},
      {"FF 01 00 07 00 03 0B", "go to preset 3"},
      {"FF 02 00 03 00 5F 64", "set preset 95"},
      {"FF 01 00 09 00 01 0B", "set aux 1"},
      {"FF 01 00 0B 00 01 0D", "clear aux 1"},
      {"FF 01 88 00 00 00 89", "command 88 00 00 00"},
      {"FF 01 00 0D 00 01 0F", "command 00 0D 00 01"},
  };
  for (const auto &[frame, meaning] : rows) {
    const std::vector<std::uint8_t> f = hexBytes(frame);
    // The first call, with no buffer, measures the text, and the 1 is for the terminator: "stop"
    // needs 4 + 1. The stars would show up in the comparison if the second call left the text
    // unterminated.
    std::string text(ptzdome_describe_d_frame(f.data(), nullptr, 0) + 1, '*');
    ptzdome_describe_d_frame(f.data(), text.data(), text.size());
    EXPECT_STREQ(text.c_str(), meaning) << frame;
  }
}

// The command byte 12 is 10 (tilt down) plus 02 (pan right). Direction is in the sign of pan and
// tilt, so the speeds stay positive: 1C is 28 and 06 is 6.
TEST(PtzdomeDecode, FieldsOfAMotionFrame) {
  const std::vector<std::uint8_t> f = hexBytes("A0 04 01 12 1C 06 AF 02");
  ptzdome_command c;
  ASSERT_EQ(ptzdome_decode(f.data(), &c), PTZDOME_MOTION);
  EXPECT_EQ(c.address, 0x04);
  EXPECT_EQ(c.pan, 1);
  EXPECT_EQ(c.pan_speed, 28);
  EXPECT_EQ(c.tilt, -1);
  EXPECT_EQ(c.tilt_speed, 6);
  EXPECT_EQ(c.zoom, 0);
  EXPECT_EQ(c.focus, PTZDOME_FOCUS_FAR);
  EXPECT_EQ(c.iris, PTZDOME_IRIS_IDLE);
}

// The dome's own formatter, which its log lines use, writes what the tests'
// formatter writes, cut to the buffer; it returns the whole length.
TEST(PtzdomeDecode, HexFormatCutsAtTheBufferAndTellsTheLength) {
  // size counts the terminator: eight bytes print as 23 characters and need 24. With 23 the last
  // digit is lost, and with 1 there is room for the terminator alone.
  struct Row {
    const char *bytes;
    std::size_t size;
    const char *text;
  };
  const Row rows[] = {
      {"A0 00 00 12 1C 06 AF 07", 24, "A0 00 00 12 1C 06 AF 07"},
      {"A0 00 00 12 1C 06 AF 07", 23, "A0 00 00 12 1C 06 AF 0"},
      {"A0 0F AF", 6, "A0 0F"},
      {"00 FF", 1, ""},
      {"", 4, ""},
  };
  for (const Row &row : rows) {
    const std::vector<std::uint8_t> b = hexBytes(row.bytes);
    std::string text(row.size, '*');
    const std::size_t needed =
        ptzdome_format_hex(b.data(), b.size(), text.data(), text.size());
    // The returned length depends on the bytes and not on the buffer, so the first two rows both
    // expect 23.
    EXPECT_EQ(needed, hexText(b).size()) << row.bytes;
    EXPECT_STREQ(text.c_str(), row.text) << row.bytes << " into " << row.size;
  }
}

} // namespace

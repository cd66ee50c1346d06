// Control characters in what a program prints, escaped.
#include "escaped_output.h"

#include <memory>
#include <ostream>
#include <streambuf>

namespace common {
namespace {

// Passes text on to another buffer with control characters written as
// \xNN: C0 but for the newline, DEL, and C1 as UTF-8 encodes it (C2 80 to
// C2 9F), which terminals obey too. A C2 byte waits for the next one, even
// across a flush, so that no flush splits a C1 control in two.
class EscapingBuffer final : public std::streambuf {
public:
  explicit EscapingBuffer(std::streambuf *target) : target_(target) {}
  EscapingBuffer(const EscapingBuffer &) = delete;
  EscapingBuffer &operator=(const EscapingBuffer &) = delete;
  ~EscapingBuffer() override {
    if (lead_)
      target_->sputc(kLead);
  }
  std::streambuf *target() const { return target_; }

protected:
  int overflow(int c) override {
    if (c == traits_type::eof())
      return traits_type::not_eof(c);
    return write(static_cast<unsigned char>(c)) ? c : traits_type::eof();
  }
  int sync() override { return target_->pubsync(); }

private:
  static constexpr char kLead = '\xC2';

  bool write(unsigned char byte) {
    if (lead_) {
      lead_ = false;
      if (byte >= 0x80 && byte <= 0x9F)
        return escape(0xC2) && escape(byte);
      if (target_->sputc(kLead) == traits_type::eof())
        return false;
    }
    if (byte == 0xC2) {
      lead_ = true;
      return true;
    }
    if ((byte < 0x20 && byte != '\n') || byte == 0x7F)
      return escape(byte);
    return target_->sputc(static_cast<char>(byte)) != traits_type::eof();
  }
  bool escape(unsigned char byte) {
    constexpr const char *kDigits = "0123456789abcdef";
    const char text[] = {'\\', 'x', kDigits[byte >> 4], kDigits[byte & 0xF]};
    return target_->sputn(text, sizeof text) == sizeof text;
  }

  std::streambuf *target_;
  bool lead_ = false; // a C2 byte held back
};

} // namespace

void showControlsEscaped(std::ostream &stream) {
  // Kept to the end of the program, and the stream given its own buffer
  // back before the static objects go, so that last messages still flow.
  struct Installed {
    std::ostream *stream = nullptr;
    std::unique_ptr<EscapingBuffer> buffer;
    ~Installed() {
      if (stream != nullptr) {
        stream->flush();
        stream->rdbuf(buffer->target());
      }
    }
  };
  static Installed installed;
  if (installed.stream != nullptr)
    return;
  installed.buffer = std::make_unique<EscapingBuffer>(stream.rdbuf());
  installed.stream = &stream;
  stream.rdbuf(installed.buffer.get());
}

} // namespace common

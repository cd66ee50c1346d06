// OpenSSL's EVP digests, Base64 blocks and RAND_bytes behind plain strings.
#include "crypto.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/rand.h>

#include <array>
#include <stdexcept>

namespace onvif::crypto {
namespace {

const unsigned char *bytesOf(std::string_view text) {
  return reinterpret_cast<const unsigned char *>(text.data());
}

std::string digest(const EVP_MD *type, std::string_view data) {
  std::array<unsigned char, EVP_MAX_MD_SIZE> out{};
  unsigned int size = 0;
  if (EVP_Digest(data.data(), data.size(), out.data(), &size, type, nullptr) !=
      1)
    throw std::runtime_error("OpenSSL could not compute a digest");
  return {reinterpret_cast<const char *>(out.data()), size};
}

} // namespace

std::string sha1(std::string_view data) { return digest(EVP_sha1(), data); }
std::string md5(std::string_view data) { return digest(EVP_md5(), data); }

std::string hmacSha256(std::string_view key, std::string_view data) {
  std::array<unsigned char, EVP_MAX_MD_SIZE> out{};
  unsigned int size = 0;
  if (HMAC(EVP_sha256(), key.data(), static_cast<int>(key.size()),
           bytesOf(data), data.size(), out.data(), &size) == nullptr)
    throw std::runtime_error("OpenSSL could not compute an HMAC");
  return {reinterpret_cast<const char *>(out.data()), size};
}

std::string hex(std::string_view bytes) {
  constexpr std::string_view kDigits = "0123456789abcdef";
  std::string out;
  out.reserve(bytes.size() * 2);
  for (const char c : bytes) {
    const auto byte = static_cast<unsigned char>(c);
    out += kDigits[byte >> 4U];
    out += kDigits[byte & 0x0FU];
  }
  return out;
}

std::string base64(std::string_view bytes) {
  std::string out(4 * ((bytes.size() + 2) / 3) + 1, '\0');
  const int written =
      EVP_EncodeBlock(reinterpret_cast<unsigned char *>(out.data()),
                      bytesOf(bytes), static_cast<int>(bytes.size()));
  out.resize(static_cast<std::size_t>(written));
  return out;
}

bool fromBase64(std::string_view text, std::string &bytes) {
  // EVP_DecodeBlock takes whole quanta and counts the padding as zeros.
  if (text.size() % 4 != 0 || text.size() > std::size_t{1} << 20U)
    return false;
  std::size_t padding = 0;
  while (padding < 2 && padding < text.size() &&
         text[text.size() - 1 - padding] == '=')
    ++padding;
  std::string out(text.size() / 4 * 3, '\0');
  const int written =
      EVP_DecodeBlock(reinterpret_cast<unsigned char *>(out.data()),
                      bytesOf(text), static_cast<int>(text.size()));
  if (written < 0 || text.find('=') < text.size() - padding)
    return false;
  out.resize(static_cast<std::size_t>(written) - padding);
  bytes = std::move(out);
  return true;
}

std::string randomBytes(std::size_t count) {
  std::string out(count, '\0');
  if (RAND_bytes(reinterpret_cast<unsigned char *>(out.data()),
                 static_cast<int>(count)) != 1)
    throw std::runtime_error("OpenSSL has no random bytes to give");
  return out;
}

std::string randomUuid() {
  std::string bytes = randomBytes(16);
  bytes[6] = static_cast<char>((bytes[6] & 0x0F) | 0x40); // version 4
  bytes[8] = static_cast<char>((bytes[8] & 0x3F) | 0x80); // RFC 4122 variant
  const std::string h = hex(bytes);
  return "urn:uuid:" + h.substr(0, 8) + '-' + h.substr(8, 4) + '-' +
         h.substr(12, 4) + '-' + h.substr(16, 4) + '-' + h.substr(20);
}

bool sameSecret(std::string_view a, std::string_view b) {
  return a.size() == b.size() &&
         CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}

} // namespace onvif::crypto

// The few cryptographic pieces the front end needs, over OpenSSL: digests
// for the two password schemes, Base64, and unpredictable nonces.
#ifndef PSP_ONVIF_CRYPTO_H
#define PSP_ONVIF_CRYPTO_H

#include <cstddef>
#include <string>
#include <string_view>

namespace onvif::crypto {

// Raw digests (20 and 16 bytes).
std::string sha1(std::string_view data);
std::string md5(std::string_view data);
// HMAC-SHA-256 of data under key (32 bytes).
std::string hmacSha256(std::string_view key, std::string_view data);

std::string hex(std::string_view bytes); // lower case
std::string base64(std::string_view bytes);
// Strict: padded, no white space. False for anything else.
bool fromBase64(std::string_view text, std::string &bytes);

// Bytes from OpenSSL's secure generator; throws std::runtime_error when it
// has none to give.
std::string randomBytes(std::size_t count);

// "urn:uuid:..." of a random (version 4) UUID.
std::string randomUuid();

// Equal contents, compared in time that does not depend on where they
// differ.
bool sameSecret(std::string_view a, std::string_view b);

} // namespace onvif::crypto

#endif

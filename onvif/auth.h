// Who may call: WS-UsernameToken with a password digest, and HTTP Digest
// (RFC 7616, MD5, qop=auth) for clients that answer a 401 with it. Both
// refuse a credential replayed within the window.
#ifndef PSP_ONVIF_AUTH_H
#define PSP_ONVIF_AUTH_H

#include "users.h"
#include "xs_time.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace onvif {

// The parts of a wsse:UsernameToken, as the request gave them.
struct UsernameToken {
  std::string username;
  std::string password;
  std::string passwordType; // empty: none given (text, by the profile)
  std::string nonce;        // Base64 as sent
  std::string nonceEncoding;
  std::string created;
  bool hasNonce = false;
  bool hasCreated = false;
};

// Base64(SHA-1(nonce + created + password)), the nonce's bytes decoded.
std::string passwordDigest(std::string_view nonceBytes,
                           std::string_view created, std::string_view password);

// RFC 7616 section 3.4.1 with MD5 and qop=auth, in lower-case hex.
struct DigestInput {
  std::string_view username, realm, password, method, uri, nonce, count,
      clientNonce;
};
std::string digestResponse(const DigestInput &in);

enum class Verdict { Accepted, Refused, Stale };

// How far a token's creation time may be from the clock, either way, and
// how long an HTTP Digest nonce lives, unless configured otherwise.
inline constexpr std::chrono::seconds kDefaultAuthWindow{300};

struct AuthSettings {
  std::vector<User> users; // none: no authentication at all
  std::chrono::seconds window = kDefaultAuthWindow;
  std::string realm = "ptzhost";
  // Where HTTP Digest nonces come from; random when empty.
  std::function<std::string()> nonceSource;
};

class Authenticator {
public:
  explicit Authenticator(AuthSettings settings);

  bool required() const { return !settings_.users.empty(); }

  // Both nonce and creation time are required; the nonce with the
  // creation time is remembered until the token's window closes, so that
  // the same token is accepted once.
  Verdict checkToken(const UsernameToken &token, WallClock::time_point now);

  // An Authorization header's value for method and request target. Stale:
  // the response was right but the nonce is not ours or no longer alive.
  Verdict checkDigest(std::string_view authorization, std::string_view method,
                      std::string_view target, Clock::time_point now);

  // A WWW-Authenticate value with a fresh nonce.
  std::string challenge(Clock::time_point now, bool stale);

private:
  const User *find(std::string_view name) const;
  bool fresh(const std::string &token, WallClock::time_point expires,
             WallClock::time_point now);

  struct Issued {
    Clock::time_point at;
    std::uint32_t lastCount = 0;
  };

  AuthSettings settings_;
  std::map<std::string, WallClock::time_point> seenTokens_; // first use
  std::multimap<WallClock::time_point, std::string> tokenExpiry_;
  std::map<std::string, Issued> digestNonces_;
};

} // namespace onvif

#endif

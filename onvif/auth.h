// Who may call: WS-UsernameToken with a password digest, and HTTP Digest
// (RFC 7616, MD5, qop=auth) for clients that answer a 401 with it. Both
// refuse a credential replayed within the window.
#ifndef PSP_ONVIF_AUTH_H
#define PSP_ONVIF_AUTH_H

#include "users.h"
#include "xs_time.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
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
// The user an HTTP Digest Authorization header names; empty when it is no
// Digest header.
std::string digestUser(std::string_view authorization);

enum class Verdict { Accepted, Refused, Stale };

// What an operation does, as far as a repeated credential matters: one
// that only reads may share its token with the requests of the same
// burst from anywhere; a Stop is never refused for what the memory of
// tokens forgot.
enum class Effect { ReadsOnly, Stops, Changes };
// By the operation's name: Get... reads only, Stop stops.
Effect effectOf(std::string_view operation);

// How far a token's creation time may be from the clock, either way, and
// how long an HTTP Digest nonce lives, unless configured otherwise.
inline constexpr std::chrono::seconds kDefaultAuthWindow{300};
// Tokens remembered per user, and nonces that have authenticated; past
// these the oldest are forgotten.
inline constexpr std::size_t kMaxTokensPerUser = 65536;
inline constexpr std::size_t kMaxDigestNonces = 4096;

struct AuthSettings {
  std::vector<User> users; // none: no authentication at all
  std::chrono::seconds window = kDefaultAuthWindow;
  std::string realm = "ptzhost";
  // The key HTTP Digest nonces are signed with; random when empty.
  std::string nonceKey;
};

class Authenticator {
public:
  explicit Authenticator(AuthSettings settings);

  bool required() const { return !settings_.users.empty(); }

  // Both nonce and creation time are required; the nonce with the
  // creation time is remembered until the token's window closes, so that
  // the same token is accepted once: again within a burst only for an
  // operation that reads only, or from the address that first used it
  // (`client`). Refused with the reason.
  Verdict checkToken(const UsernameToken &token, Effect effect,
                     std::string_view client, WallClock::time_point now,
                     std::string &reason);

  // An Authorization header's value for method and request target. Stale:
  // the response was right but the nonce is not ours or no longer alive.
  Verdict checkDigest(std::string_view authorization, std::string_view method,
                      std::string_view target, Clock::time_point now,
                      std::string &reason);

  // A WWW-Authenticate value with a fresh nonce. Nonces carry their time
  // and a keyed hash, so that issuing one keeps nothing: no number of
  // challenges can push out a client's nonce.
  std::string challenge(Clock::time_point now, bool stale) const;

private:
  const User *find(std::string_view name) const;
  struct Use {
    const std::string &user;
    std::string token;
    WallClock::time_point created;
    Effect effect;
    std::string_view client;
  };
  bool fresh(const Use &use, WallClock::time_point now, std::string &reason);
  std::string signature(std::string_view timeAndSalt) const;
  bool ourNonce(std::string_view nonce, Clock::time_point &issued) const;

  struct FirstUse {
    WallClock::time_point at;
    std::string client;
  };
  // One user's tokens seen within the window: their first use by token,
  // and the tokens by creation time. Tokens created at or before
  // `forgotten` may have been dropped to keep the bound: such a token
  // cannot be told from a replay, and is taken only for a read or a Stop.
  struct TokenMemory {
    std::map<std::string, FirstUse> firstUse;
    std::multimap<WallClock::time_point, std::string> byCreation;
    WallClock::time_point forgotten = WallClock::time_point::min();
  };
  // A nonce that has authenticated: when it was issued, its last count.
  struct Counted {
    Clock::time_point issued;
    std::uint32_t lastCount = 0;
  };

  AuthSettings settings_;
  std::map<std::string, TokenMemory> tokens_; // by user
  std::map<std::string, Counted> counted_;    // by nonce
  Clock::time_point countedForgotten_ = Clock::time_point::min();
};

} // namespace onvif

#endif

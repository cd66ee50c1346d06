// Checking WS-UsernameToken and HTTP Digest credentials, and the nonces
// each has seen.
#include "auth.h"

#include "crypto.h"

#include <algorithm>
#include <cctype>
#include <utility>

namespace onvif {
namespace {

// Decides whether a request's credentials are good, by two routes that share one user list and one
// time window. checkToken recomputes a password digest from the token's nonce and creation time,
// then fresh refuses a token already used. challenge issues nonces that carry their own time and a
// keyed signature, so checkDigest can recognise them without having stored them, and then follows
// the request count of each. Both memories are capped, and each keeps the latest time of what it
// dropped, to judge what it can no longer look up.
constexpr std::string_view kPasswordDigest =
    "http://docs.oasis-open.org/wss/2004/01/"
    "oasis-200401-wss-username-token-profile-1.0#PasswordDigest";
constexpr std::string_view kBase64Binary =
    "http://docs.oasis-open.org/wss/2004/01/"
    "oasis-200401-wss-soap-message-security-1.0#Base64Binary";

// libonvif sends one token for all the requests it makes within the same
// millisecond, each on a connection of its own, a move after a query
// included: the same token again this soon after its first use is taken
// as that client's burst, not a replay, from the address that first used
// it, or for an operation that reads only. The token does not cover the
// body, so anyone else who saw it could otherwise send it with a move.
constexpr std::chrono::milliseconds kSameBurst{50};
// A nonce is its issue time (16 hex digits of milliseconds), 16 hex
// digits of salt, so that challenges of the same millisecond differ, and
// the keyed hash of both.
constexpr std::size_t kNonceTimeDigits = 16;
constexpr std::size_t kNonceSaltBytes = 8;
constexpr std::size_t kNonceSignedDigits =
    kNonceTimeDigits + 2 * kNonceSaltBytes;
// A byte prints as two hex digits, so a nonce has 16 + 2 * 8 = 32 signed digits and 2 * 16 of
// hash, 64 in all.
constexpr std::size_t kNonceHashBytes = 16;

std::string lower(std::string_view text) {
  std::string out(text);
  // The parameter is unsigned because tolower is undefined for negative values, which a plain char
  // above 127 can have.
  std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) {
    return static_cast<char>(std::tolower(c));
  });
  return out;
}

void skipBlanks(std::string_view text, std::size_t &at) {
  while (at < text.size() && (text[at] == ' ' || text[at] == '\t'))
    ++at;
}

// Stops before the delimiter without consuming it, and may return an empty string, which
// parseDigestHeader refuses as a name.
std::string readToken(std::string_view text, std::size_t &at) {
  const std::size_t start = at;
  while (at < text.size() && text[at] != '=' && text[at] != ',' &&
         text[at] != ' ' && text[at] != '\t' && text[at] != '"')
    ++at;
  return std::string(text.substr(start, at - start));
}

// Expects at on the opening quote and leaves it just past the closing one. A backslash makes the
// next character literal, so an escaped quote does not end the value. False when the text ends
// first.
bool readQuoted(std::string_view text, std::size_t &at, std::string &out) {
  for (++at; at < text.size(); ++at) {
    if (text[at] == '"') {
      ++at;
      return true;
    }
    if (text[at] == '\\' && ++at == text.size())
      return false;
    out += text[at];
  }
  return false;
}

// "Digest name=value, name="quoted", ..." into lower-case names.
bool parseDigestHeader(std::string_view header,
                       std::map<std::string, std::string> &params) {
  std::size_t at = 0;
  skipBlanks(header, at);
  if (lower(readToken(header, at)) != "digest")
    return false;
  while (true) {
    while (at < header.size() &&
           (header[at] == ',' || header[at] == ' ' || header[at] == '\t'))
      ++at;
    // The end is good only here, between pairs; the scheme with no pair after it fails.
    if (at == header.size())
      return !params.empty();
    const std::string name = lower(readToken(header, at));
    skipBlanks(header, at);
    // The test for the end must precede header[at++], which reads the equals sign and steps over
    // it at once.
    if (name.empty() || at == header.size() || header[at++] != '=')
      return false;
    skipBlanks(header, at);
    std::string value;
    if (at < header.size() && header[at] == '"') {
      if (!readQuoted(header, at, value))
        return false;
    } else {
      value = readToken(header, at);
    }
    params[name] = value;
  }
}

// Demands exactly eight hex digits, so stoul can neither throw nor pass 32 bits: 0000000a gives
// 10.
bool parseCount(const std::string &text, std::uint32_t &count) {
  if (text.size() != 8 ||
      !std::all_of(text.begin(), text.end(),
                   [](unsigned char c) { return std::isxdigit(c) != 0; }))
    return false;
  count = static_cast<std::uint32_t>(std::stoul(text, nullptr, 16));
  return true;
}

} // namespace

// The nonce goes in as decoded bytes but created as the text that arrived: writing the same time
// another way would change the digest.
std::string passwordDigest(std::string_view nonceBytes,
                           std::string_view created,
                           std::string_view password) {
  std::string input(nonceBytes);
  input += created;
  input += password;
  return crypto::base64(crypto::sha1(input));
}

// The inner hashes enter the outer one as hex text, not raw bytes. The fixed auth matches the one
// qop that checkDigest admits.
std::string digestResponse(const DigestInput &in) {
  const auto md5 = [](const std::string &text) {
    return crypto::hex(crypto::md5(text));
  };
  const std::string ha1 =
      md5(std::string(in.username) + ':' + std::string(in.realm) + ':' +
          std::string(in.password));
  const std::string ha2 =
      md5(std::string(in.method) + ':' + std::string(in.uri));
  return md5(ha1 + ':' + std::string(in.nonce) + ':' + std::string(in.count) +
             ':' + std::string(in.clientNonce) + ":auth:" + ha2);
}

// The name is only what the header claims; no password is checked. Empty when the header does not
// parse or names nobody.
std::string digestUser(std::string_view authorization) {
  std::map<std::string, std::string> params;
  return parseDigestHeader(authorization, params) ? params["username"] : "";
}

// Goes by the name alone: GetStatus reads only, and whatever is neither Get... nor Stop counts as
// a change, so an unfamiliar operation falls under the strictest replay rule.
Effect effectOf(std::string_view operation) {
  if (operation.rfind("Get", 0) == 0)
    return Effect::ReadsOnly;
  return operation == "Stop" ? Effect::Stops : Effect::Changes;
}

Authenticator::Authenticator(AuthSettings settings)
    : settings_(std::move(settings)) {
  // Without a configured key each Authenticator draws its own, so nonces issued before a restart
  // no longer verify.
  if (settings_.nonceKey.empty())
    settings_.nonceKey = crypto::randomBytes(32);
}

const User *Authenticator::find(std::string_view name) const {
  for (const User &user : settings_.users)
    if (user.name == name)
      return &user;
  return nullptr;
}

// checkToken calls this once the password has matched, so a failed login leaves no entry. firstUse
// finds a token and byCreation orders the same tokens by age; an entry must enter and leave both
// together.
bool Authenticator::fresh(const Use &use, WallClock::time_point now,
                          std::string &reason) {
  TokenMemory &memory = tokens_[use.user];
  // Tokens created before the window are refused by their time alone.
  while (!memory.byCreation.empty() &&
         memory.byCreation.begin()->first < now - settings_.window) {
    // The token is read out of the byCreation entry, so that entry must go last.
    memory.firstUse.erase(memory.byCreation.begin()->second);
    memory.byCreation.erase(memory.byCreation.begin());
  }
  const auto seen = memory.firstUse.find(use.token);
  if (seen != memory.firstUse.end()) {
    // A repeat 30 ms after the first use passes for the same client or for a read; after 60 ms
    // neither does. The first use is not renewed, so a run of repeats cannot stretch the 50 ms.
    if (now - seen->second.at <= kSameBurst &&
        (use.effect == Effect::ReadsOnly || seen->second.client == use.client))
      return true;
    reason = "this token was used before; a replayed token is refused";
    return false;
  }
  // Up to this time, absence from the memory proves nothing. An equal time counts too, since
  // several tokens may share one.
  if (use.created <= memory.forgotten) {
    // Such a token may be one forgotten; but replaying a read or a Stop
    // can only read or stop the camera.
    if (use.effect != Effect::Changes)
      return true;
    reason = "the server no longer remembers this user's tokens created so "
             "early, so cannot tell it from a replay: send a token created "
             "now";
    return false;
  }
  memory.firstUse.emplace(use.token, FirstUse{now, std::string(use.client)});
  memory.byCreation.emplace(use.created, use.token);
  // Drops the token created earliest, not the one used earliest. If that was created at 12:00:05,
  // unseen tokens from 12:00:05 or before can from now on only read or stop. The token just added
  // may itself be the one dropped; forgotten then covers it.
  if (memory.firstUse.size() > kMaxTokensPerUser) {
    const auto oldest = memory.byCreation.begin();
    memory.forgotten = std::max(memory.forgotten, oldest->first);
    memory.firstUse.erase(oldest->second);
    memory.byCreation.erase(oldest);
  }
  return true;
}

Verdict Authenticator::checkToken(const UsernameToken &token, Effect effect,
                                  std::string_view client,
                                  WallClock::time_point now,
                                  std::string &reason) {
  std::string nonce;
  WallClock::time_point created;
  if (!token.hasNonce || !token.hasCreated) {
    reason = "the UsernameToken needs a Nonce and a Created time";
    return Verdict::Refused;
  }
  if (token.passwordType != kPasswordDigest) {
    reason = "the UsernameToken's password must be a PasswordDigest";
    return Verdict::Refused;
  }
  if ((!token.nonceEncoding.empty() && token.nonceEncoding != kBase64Binary) ||
      !crypto::fromBase64(token.nonce, nonce) || nonce.empty()) {
    reason = "the UsernameToken's Nonce is not Base64";
    return Verdict::Refused;
  }
  if (!parseDateTime(token.created, created)) {
    reason = "the UsernameToken's Created is not a date and time";
    return Verdict::Refused;
  }
  // The window reaches both ways and includes its ends: with 60 s, a token 60 s old or 60 s ahead
  // passes and one of 61 s does not.
  if (created < now - settings_.window || created > now + settings_.window) {
    reason = "the UsernameToken was created more than " +
             std::to_string(settings_.window.count()) +
             " s from the device's time (GetSystemDateAndTime gives it)";
    return Verdict::Refused;
  }
  const User *user = find(token.username);
  // The null test must come first, as the digest needs the user's password. Both failures give the
  // same reason, so it does not tell which names exist.
  if (user == nullptr ||
      !crypto::sameSecret(passwordDigest(nonce, token.created, user->password),
                          token.password)) {
    reason = "the user name or password is wrong";
    return Verdict::Refused;
  }
  // A replay is the same token again. Its nonce with another creation time
  // needs the password to be digested anew, so it is no replay; libonvif
  // keeps one nonce for a whole session and sends it so.
  return fresh({user->name, nonce + '\n' + token.created, created, effect,
                client},
               now, reason)
             ? Verdict::Accepted
             : Verdict::Refused;
}

std::string Authenticator::signature(std::string_view timeAndSalt) const {
  return crypto::hex(crypto::hmacSha256(settings_.nonceKey, timeAndSalt)
                         .substr(0, kNonceHashBytes));
}

bool Authenticator::ourNonce(std::string_view nonce,
                             Clock::time_point &issued) const {
  const std::string_view time = nonce.substr(0, kNonceTimeDigits);
  // The order matters: the length test keeps the last substr in range, and the digit test keeps
  // stoull from throwing; 16 hex digits just fit 64 bits. issued is set only on success.
  if (nonce.size() != kNonceSignedDigits + 2 * kNonceHashBytes ||
      !std::all_of(time.begin(), time.end(),
                   [](unsigned char c) { return std::isxdigit(c) != 0; }) ||
      !crypto::sameSecret(signature(nonce.substr(0, kNonceSignedDigits)),
                          nonce.substr(kNonceSignedDigits)))
    return false;
  issued = Clock::time_point(std::chrono::milliseconds(
      static_cast<std::int64_t>(std::stoull(std::string(time), nullptr, 16))));
  return true;
}

// Stale is returned only after the response has proved the password, so it means that a new nonce
// will do, while Refused covers bad credentials, a malformed header or a reused count.
Verdict Authenticator::checkDigest(std::string_view authorization,
                                   std::string_view method,
                                   std::string_view target,
                                   Clock::time_point now, std::string &reason) {
  std::map<std::string, std::string> p;
  std::uint32_t count = 0;
  reason = "the user name or password is wrong";
  // A missing parameter reads as an empty string, so a missing qop or cnonce fails like a wrong
  // one. The algorithm may be left out, hence its count test.
  if (!parseDigestHeader(authorization, p) || p["qop"] != "auth" ||
      (p.count("algorithm") != 0 && lower(p["algorithm"]) != "md5") ||
      p["realm"] != settings_.realm || p["uri"] != target ||
      p["cnonce"].empty() || !parseCount(p["nc"], count)) {
    reason = "the Authorization header is no Digest answer to this "
             "challenge (qop=auth, MD5, the request's URI)";
    return Verdict::Refused;
  }
  const User *user = find(p["username"]);
  if (user == nullptr)
    return Verdict::Refused;
  const std::string expected =
      digestResponse({user->name, settings_.realm, user->password, method,
                      target, p["nonce"], p["nc"], p["cnonce"]});
  if (!crypto::sameSecret(expected, lower(p["response"])))
    return Verdict::Refused;
  reason = "the nonce has expired; answer the new challenge";
  Clock::time_point issued;
  // ourNonce has to run first, for it sets issued.
  if (!ourNonce(p["nonce"], issued) || now - issued > settings_.window ||
      issued > now)
    return Verdict::Stale;
  // These can go without raising countedForgotten_: the window test above already makes their
  // nonces Stale.
  for (auto it = counted_.begin(); it != counted_.end();)
    it = now - it->second.issued > settings_.window ? counted_.erase(it)
                                                    : std::next(it);
  const auto found = counted_.find(p["nonce"]);
  if (found == counted_.end()) {
    // Its counts may have been forgotten: a new nonce is as good.
    if (issued <= countedForgotten_)
      return Verdict::Stale;
    counted_[p["nonce"]] = {issued, count};
    // Drops the nonce issued first. Unseen nonces issued then or before turn Stale, while those
    // still in counted_ go on working, as they are found before that test.
    if (counted_.size() > kMaxDigestNonces) {
      const auto oldest = std::min_element(
          counted_.begin(), counted_.end(), [](const auto &a, const auto &b) {
            return a.second.issued < b.second.issued;
          });
      countedForgotten_ = std::max(countedForgotten_, oldest->second.issued);
      counted_.erase(oldest);
    }
    return Verdict::Accepted;
  }
  // Counts must rise but may start anywhere and skip: after 3, 5 passes, and then 4 is refused.
  if (count <= found->second.lastCount) {
    reason = "this nonce count was used before; a replayed request is refused";
    return Verdict::Refused;
  }
  found->second.lastCount = count;
  return Verdict::Accepted;
}

std::string Authenticator::challenge(Clock::time_point now, bool stale) const {
  std::string nonce(kNonceTimeDigits, '0');
  auto ms = static_cast<std::uint64_t>(
      std::chrono::duration_cast<std::chrono::milliseconds>(
          now.time_since_epoch())
          .count());
  // Fills from the last digit back and leaves leading zeros, so 255 ms gives fourteen zeros and
  // ff, the fixed width ourNonce cuts by.
  for (std::size_t i = kNonceTimeDigits; i-- > 0; ms >>= 4U)
    nonce[i] = "0123456789abcdef"[ms & 0x0FU];
  nonce += crypto::hex(crypto::randomBytes(kNonceSaltBytes));
  // Covers exactly the time and salt written so far, the same 32 digits ourNonce signs again.
  nonce += signature(nonce);
  std::string value = "Digest realm=\"" + settings_.realm +
                      R"(", qop="auth", algorithm=MD5, nonce=")" + nonce + '"';
  if (stale)
    value += ", stale=true";
  return value;
}

} // namespace onvif

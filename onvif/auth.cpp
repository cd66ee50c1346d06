// Checking WS-UsernameToken and HTTP Digest credentials, and the nonces
// each has seen.
#include "auth.h"

#include "crypto.h"

#include <algorithm>
#include <cctype>
#include <utility>

namespace onvif {
namespace {

constexpr std::string_view kPasswordDigest =
    "http://docs.oasis-open.org/wss/2004/01/"
    "oasis-200401-wss-username-token-profile-1.0#PasswordDigest";
constexpr std::string_view kBase64Binary =
    "http://docs.oasis-open.org/wss/2004/01/"
    "oasis-200401-wss-soap-message-security-1.0#Base64Binary";

// Enough for every client's requests within a window; once full, tokens
// are refused rather than remembered less long (only a user who knows a
// password can fill it).
constexpr std::size_t kMaxTokenNonces = 65536;
// libonvif sends one token for all the requests it makes within the same
// millisecond, each on a connection of its own: the same token again this
// soon after its first use is taken as that client's burst, not a replay.
constexpr std::chrono::milliseconds kSameBurst{50};
// Issued to anyone who asks; the oldest make room for new ones.
constexpr std::size_t kMaxDigestNonces = 1024;

std::string lower(std::string_view text) {
  std::string out(text);
  std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) {
    return static_cast<char>(std::tolower(c));
  });
  return out;
}

void skipBlanks(std::string_view text, std::size_t &at) {
  while (at < text.size() && (text[at] == ' ' || text[at] == '\t'))
    ++at;
}

std::string readToken(std::string_view text, std::size_t &at) {
  const std::size_t start = at;
  while (at < text.size() && text[at] != '=' && text[at] != ',' &&
         text[at] != ' ' && text[at] != '\t' && text[at] != '"')
    ++at;
  return std::string(text.substr(start, at - start));
}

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
    if (at == header.size())
      return !params.empty();
    const std::string name = lower(readToken(header, at));
    skipBlanks(header, at);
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

bool parseCount(const std::string &text, std::uint32_t &count) {
  if (text.size() != 8 ||
      !std::all_of(text.begin(), text.end(),
                   [](unsigned char c) { return std::isxdigit(c) != 0; }))
    return false;
  count = static_cast<std::uint32_t>(std::stoul(text, nullptr, 16));
  return true;
}

} // namespace

std::string passwordDigest(std::string_view nonceBytes,
                           std::string_view created,
                           std::string_view password) {
  std::string input(nonceBytes);
  input += created;
  input += password;
  return crypto::base64(crypto::sha1(input));
}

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

Authenticator::Authenticator(AuthSettings settings)
    : settings_(std::move(settings)) {}

const User *Authenticator::find(std::string_view name) const {
  for (const User &user : settings_.users)
    if (user.name == name)
      return &user;
  return nullptr;
}

bool Authenticator::fresh(const std::string &token,
                          WallClock::time_point expires,
                          WallClock::time_point now) {
  while (!tokenExpiry_.empty() && tokenExpiry_.begin()->first < now) {
    seenTokens_.erase(tokenExpiry_.begin()->second);
    tokenExpiry_.erase(tokenExpiry_.begin());
  }
  const auto seen = seenTokens_.find(token);
  if (seen != seenTokens_.end())
    return now - seen->second <= kSameBurst;
  if (seenTokens_.size() >= kMaxTokenNonces)
    return false;
  seenTokens_.emplace(token, now);
  tokenExpiry_.emplace(expires, token);
  return true;
}

Verdict Authenticator::checkToken(const UsernameToken &token,
                                  WallClock::time_point now) {
  std::string nonce;
  WallClock::time_point created;
  if (!token.hasNonce || !token.hasCreated ||
      token.passwordType != kPasswordDigest ||
      (!token.nonceEncoding.empty() && token.nonceEncoding != kBase64Binary) ||
      !crypto::fromBase64(token.nonce, nonce) || nonce.empty() ||
      !parseDateTime(token.created, created))
    return Verdict::Refused;
  if (created < now - settings_.window || created > now + settings_.window)
    return Verdict::Refused;
  const User *user = find(token.username);
  if (user == nullptr ||
      !crypto::sameSecret(passwordDigest(nonce, token.created, user->password),
                          token.password))
    return Verdict::Refused;
  // A replay is the same token again. Its nonce with another creation time
  // needs the password to be digested anew, so it is no replay; libonvif
  // keeps one nonce for a whole session and sends it so.
  return fresh(nonce + '\n' + token.created, created + settings_.window, now)
             ? Verdict::Accepted
             : Verdict::Refused;
}

Verdict Authenticator::checkDigest(std::string_view authorization,
                                   std::string_view method,
                                   std::string_view target,
                                   Clock::time_point now) {
  std::map<std::string, std::string> p;
  std::uint32_t count = 0;
  if (!parseDigestHeader(authorization, p) || p["qop"] != "auth" ||
      (p.count("algorithm") != 0 && lower(p["algorithm"]) != "md5") ||
      p["realm"] != settings_.realm || p["uri"] != target ||
      p["cnonce"].empty() || !parseCount(p["nc"], count))
    return Verdict::Refused;
  const User *user = find(p["username"]);
  if (user == nullptr)
    return Verdict::Refused;
  const std::string expected =
      digestResponse({user->name, settings_.realm, user->password, method,
                      target, p["nonce"], p["nc"], p["cnonce"]});
  if (!crypto::sameSecret(expected, lower(p["response"])))
    return Verdict::Refused;
  const auto issued = digestNonces_.find(p["nonce"]);
  if (issued == digestNonces_.end())
    return Verdict::Stale;
  if (now - issued->second.at > settings_.window) {
    digestNonces_.erase(issued);
    return Verdict::Stale;
  }
  if (count <= issued->second.lastCount)
    return Verdict::Refused; // a request seen before
  issued->second.lastCount = count;
  return Verdict::Accepted;
}

std::string Authenticator::challenge(Clock::time_point now, bool stale) {
  for (auto it = digestNonces_.begin(); it != digestNonces_.end();)
    it = now - it->second.at > settings_.window ? digestNonces_.erase(it)
                                                : std::next(it);
  if (digestNonces_.size() >= kMaxDigestNonces)
    digestNonces_.erase(std::min_element(digestNonces_.begin(),
                                         digestNonces_.end(),
                                         [](const auto &a, const auto &b) {
                                           return a.second.at < b.second.at;
                                         }));
  const std::string nonce = settings_.nonceSource
                                ? settings_.nonceSource()
                                : crypto::hex(crypto::randomBytes(16));
  digestNonces_[nonce] = {now, 0};
  std::string value = "Digest realm=\"" + settings_.realm +
                      R"(", qop="auth", algorithm=MD5, nonce=")" + nonce + '"';
  if (stale)
    value += ", stale=true";
  return value;
}

} // namespace onvif

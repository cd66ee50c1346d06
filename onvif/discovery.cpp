// Discovery messages: reading a Probe safely, matching its types by
// namespace and its scopes by rule, and writing the answers.
#include "discovery.h"

#include "crypto.h"
#include "soap.h"
#include "xml_writer.h"

#include <algorithm>
#include <cctype>
#include <sstream>

namespace onvif {
namespace {

constexpr std::string_view kActionBase =
    "http://schemas.xmlsoap.org/ws/2005/04/discovery/";
constexpr std::string_view kAnonymous =
    "http://schemas.xmlsoap.org/ws/2004/08/addressing/role/anonymous";
constexpr std::string_view kMulticastTo =
    "urn:schemas-xmlsoap-org:ws:2005:04:discovery";
constexpr std::string_view kRfc3986 =
    "http://schemas.xmlsoap.org/ws/2005/04/discovery/rfc3986";
constexpr std::string_view kStrcmp0 =
    "http://schemas.xmlsoap.org/ws/2005/04/discovery/strcmp0";

std::vector<std::string> words(std::string_view text) {
  std::istringstream in{std::string(text)};
  std::vector<std::string> out;
  for (std::string word; in >> word;)
    out.push_back(word);
  return out;
}

// The type a QName names where it is written, by namespace, is ours.
bool isOurType(xml::Node where, const std::string &qname) {
  const std::size_t colon = qname.find(':');
  const bool prefixed = colon != std::string::npos;
  const std::optional<std::string> space =
      xml::resolvePrefix(where, prefixed ? qname.substr(0, colon) : "");
  const std::string local = qname.substr(prefixed ? colon + 1 : 0);
  return space &&
         ((*space == ns::kNetwork && local == "NetworkVideoTransmitter") ||
          (*space == ns::kDevice && local == "Device"));
}

// Every type the probe names is ours.
bool typesMatch(xml::Node types) {
  if (types == nullptr)
    return true;
  const std::vector<std::string> names = words(xml::text(types));
  return std::all_of(names.begin(), names.end(), [&](const std::string &name) {
    return isOurType(types, name);
  });
}

struct Hierarchy {
  std::string origin; // scheme://authority, in lower case
  std::vector<std::string> segments;
};

std::optional<Hierarchy> hierarchyOf(std::string_view uri) {
  const std::size_t start = uri.find("://");
  if (start == std::string_view::npos ||
      uri.find_first_of("?#") != std::string_view::npos)
    return std::nullopt;
  const std::size_t path = std::min(uri.find('/', start + 3), uri.size());
  Hierarchy out;
  for (const char c : uri.substr(0, path))
    out.origin +=
        static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  std::string segment;
  for (const char c : uri.substr(path)) {
    if (c != '/') {
      segment += c;
    } else if (!segment.empty()) {
      out.segments.push_back(segment);
      segment.clear();
    }
  }
  if (!segment.empty())
    out.segments.push_back(segment);
  return out;
}

// The probe's scope is ours, or ours with segments added (rfc3986).
bool scopeMatches(const std::string &wanted, const std::string &ours) {
  const std::optional<Hierarchy> w = hierarchyOf(wanted);
  const std::optional<Hierarchy> o = hierarchyOf(ours);
  if (!w || !o)
    return wanted == ours;
  return w->origin == o->origin && w->segments.size() <= o->segments.size() &&
         std::equal(w->segments.begin(), w->segments.end(),
                    o->segments.begin());
}

bool scopesMatch(xml::Node scopes, const std::vector<std::string> &ours) {
  if (scopes == nullptr)
    return true;
  const std::string rule =
      std::string(xml::trim(xml::attribute(scopes, "MatchBy").value_or("")));
  if (!rule.empty() && rule != kRfc3986 && rule != kStrcmp0)
    return false;
  for (const std::string &wanted : words(xml::text(scopes))) {
    const bool found =
        std::any_of(ours.begin(), ours.end(), [&](const std::string &scope) {
          return rule == kStrcmp0 ? wanted == scope
                                  : scopeMatches(wanted, scope);
        });
    if (!found)
      return false;
  }
  return true;
}

} // namespace

Discovery::Discovery(std::string endpoint, std::vector<std::string> scopes,
                     std::uint32_t instance)
    : endpoint_(std::move(endpoint)), scopes_(std::move(scopes)),
      instance_(instance) {}

std::string Discovery::message(std::string_view action, std::string_view to,
                               std::string_view relatesTo,
                               std::string_view body) {
  xml::Writer w;
  w.raw("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n")
      .open("s:Envelope", {{"xmlns:s", ns::kEnvelope},
                           {"xmlns:a", ns::kDiscoveryAddressing},
                           {"xmlns:d", ns::kDiscovery},
                           {"xmlns:dn", ns::kNetwork},
                           {"xmlns:tds", ns::kDevice}})
      .open("s:Header")
      .leaf("a:MessageID", crypto::randomUuid());
  if (!relatesTo.empty())
    w.leaf("a:RelatesTo", relatesTo);
  w.leaf("a:To", to)
      .leaf("a:Action", std::string(kActionBase) + std::string(action))
      .empty("d:AppSequence", {{"InstanceId", std::to_string(instance_)},
                               {"MessageNumber", std::to_string(++sent_)}})
      .close()
      .open("s:Body")
      .raw(body)
      .close()
      .close();
  return w.str();
}

std::string Discovery::description(const std::string &xaddrs) const {
  std::string scopes;
  for (const std::string &scope : scopes_)
    scopes += (scopes.empty() ? "" : " ") + scope;
  xml::Writer w;
  w.open("a:EndpointReference")
      .leaf("a:Address", endpoint_)
      .close()
      .leaf("d:Types", "dn:NetworkVideoTransmitter tds:Device")
      .leaf("d:Scopes", scopes)
      .leaf("d:XAddrs", xaddrs)
      .leaf("d:MetadataVersion", "1");
  return w.str();
}

std::optional<std::string> Discovery::answer(std::string_view datagram,
                                             const std::string &xaddrs) {
  if (datagram.size() > kMaxProbeBytes)
    return std::nullopt;
  xml::Failure failure = xml::Failure::None;
  const xml::Document doc = xml::parse(datagram, failure);
  if (doc == nullptr)
    return std::nullopt;
  const xml::Node root = xml::rootOf(doc);
  const xml::Node header = xml::child(root, ns::kEnvelope, "Header");
  const xml::Node action =
      xml::child(header, ns::kDiscoveryAddressing, "Action");
  const xml::Node id =
      xml::child(header, ns::kDiscoveryAddressing, "MessageID");
  const xml::Node probe = xml::child(xml::child(root, ns::kEnvelope, "Body"),
                                     ns::kDiscovery, "Probe");
  if (!xml::is(root, ns::kEnvelope, "Envelope") || action == nullptr ||
      id == nullptr || probe == nullptr ||
      xml::trimmedText(action) != std::string(kActionBase) + "Probe" ||
      xml::trimmedText(id).empty() ||
      xml::trimmedText(id).size() > kMaxMessageId ||
      !typesMatch(xml::child(probe, ns::kDiscovery, "Types")) ||
      !scopesMatch(xml::child(probe, ns::kDiscovery, "Scopes"), scopes_))
    return std::nullopt;
  return message("ProbeMatches", kAnonymous, xml::trimmedText(id),
                 "<d:ProbeMatches><d:ProbeMatch>" + description(xaddrs) +
                     "</d:ProbeMatch></d:ProbeMatches>");
}

void AnswerBudget::refill(Bucket &bucket, Rate rate, Clock::time_point now) {
  const std::chrono::duration<double> since = now - bucket.at;
  bucket.tokens =
      std::min(rate.burst, bucket.tokens + since.count() * rate.perSecond);
  bucket.at = now;
}

AnswerBudget::Bucket *AnswerBudget::sourceBucket(const std::string &source,
                                                 Clock::time_point now) {
  const auto found = sources_.find(source);
  if (found != sources_.end())
    return &found->second;
  if (sources_.size() >= kMaxSources) {
    // A source whose bucket has filled again is as good as new.
    for (auto it = sources_.begin(); it != sources_.end();) {
      refill(it->second, kPerSource, now);
      it = it->second.tokens >= kPerSource.burst ? sources_.erase(it)
                                                 : std::next(it);
    }
  }
  if (sources_.size() >= kMaxSources)
    return nullptr; // none to give until some source is forgotten
  return &(sources_[source] = {kPerSource.burst, now});
}

bool AnswerBudget::take(const std::string &source, Clock::time_point now) {
  if (!started_) {
    all_.at = now;
    started_ = true;
  }
  refill(all_, kInAll, now);
  Bucket *own = sourceBucket(source, now);
  if (own == nullptr)
    return false;
  refill(*own, kPerSource, now);
  if (all_.tokens < 1 || own->tokens < 1)
    return false;
  all_.tokens -= 1;
  own->tokens -= 1;
  return true;
}

std::string Discovery::hello(const std::string &xaddrs) {
  return message("Hello", kMulticastTo, "",
                 "<d:Hello>" + description(xaddrs) + "</d:Hello>");
}

std::string Discovery::bye() {
  xml::Writer w;
  w.open("d:Bye")
      .open("a:EndpointReference")
      .leaf("a:Address", endpoint_)
      .close()
      .close();
  return message("Bye", kMulticastTo, "", w.str());
}

} // namespace onvif

// The TLS identity with OpenSSL, through Asio's context: files read and
// checked, a key and certificate made for this machine.
#include "tls.h"

#include "private_file.h"

#include <boost/asio/ssl/context.hpp>
#include <openssl/bn.h>
#include <openssl/crypto.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <filesystem>

namespace console {

namespace {

namespace ssl = boost::asio::ssl;
namespace fs = std::filesystem;

// The certificate made here lasts as long as the box it is made on is
// likely to run.
constexpr long kValidDays = 3650;

// The release function is a template argument, so the deleter needs no state. A unique_ptr never
// calls it on null, so a failed OpenSSL allocation held in one of the aliases below needs no
// special case.
template <class T, void (*Free)(T *)> struct Freer {
  void operator()(T *p) const { Free(p); }
};
using Key = std::unique_ptr<EVP_PKEY, Freer<EVP_PKEY, EVP_PKEY_free>>;
using Cert = std::unique_ptr<X509, Freer<X509, X509_free>>;
using Bio = std::unique_ptr<BIO, Freer<BIO, BIO_free_all>>;
using Extension =
    std::unique_ptr<X509_EXTENSION, Freer<X509_EXTENSION, X509_EXTENSION_free>>;

// A file OpenSSL may open: a regular one, so that a device or a pipe
// cannot hold the start up.
bool regularFile(const std::string &option, const std::string &path,
                 std::string &error) {
  std::error_code code;
  // Symlinks are followed, so a link to a regular file passes. With an error code as argument a
  // failed lookup answers false instead of throwing, and ends in the message below.
  if (fs::is_regular_file(path, code))
    return true;
  error = option + " '" + path + "': " +
          (fs::exists(path, code) ? "not a regular file" : "no such file");
  return false;
}

// The key, read as a private file, but for what a key's usual homes need:
// a group such as ssl-cert may read it, and certbot's live/ folder is
// symlinks into archive/.
bool readKey(const std::string &path, std::string &pem, std::string &error) {
  platform::PrivateRule rule;
  rule.name = "--tls-key '" + path + "'";
  rule.groupMayRead = true;
  rule.symlinks = true;
  return platform::readPrivateFile(path, rule, pem, error) ==
         platform::PrivateRead::Read;
}

// Hashes the whole encoded certificate. SHA-256 gives 32 bytes, so the text has 64 hex digits and
// 31 colons: only the first byte goes without a colon, and bytes 0xAB, 0x12 begin it as "AB:12".
std::string fingerprintOf(X509 *cert) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int size = 0;
  X509_digest(cert, EVP_sha256(), digest, &size);
  std::string text;
  for (unsigned int i = 0; i < size; ++i) {
    // Room for a colon, two digits and the terminating null.
    char hex[4];
    std::snprintf(hex, sizeof hex, i == 0 ? "%02X" : ":%02X", digest[i]);
    text += hex;
  }
  return text;
}

// The pointer OpenSSL hands out is to the BIO's own buffer, which has no terminating null and is
// freed with the BIO. The text is therefore copied out by its length.
std::string pem(const Bio &bio) {
  char *data = nullptr;
  const long size = BIO_get_mem_data(bio.get(), &data);
  return {data, static_cast<std::size_t>(size)};
}

// Host names and addresses as a certificate's alternative names: the
// characters of a name or an address only, so that nothing read from the
// command line reaches OpenSSL's own syntax.
std::string altNames(const std::vector<std::string> &names) {
  // The list is comma separated, so a name holding a comma could otherwise add entries of its own.
  // A name that is not plain is left out without an error: {"lobby", "a b", "::1"} gives
  // "DNS:lobby,IP:::1".
  std::string list;
  for (const std::string &name : names) {
    const bool plain =
        !name.empty() && std::all_of(name.begin(), name.end(), [](char c) {
          // isalnum is undefined for negative values, which a plain char can have for bytes above
          // 0x7F; hence the cast.
          return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '.' ||
                 c == '-' || c == ':';
        });
    if (!plain)
      continue;
    // A colon cannot occur in a host name, so it marks an IPv6 address; digits and dots alone mark
    // an IPv4 one. A single letter, as in "10.local", makes it a DNS name.
    const bool address =
        name.find(':') != std::string::npos ||
        name.find_first_not_of("0123456789.") == std::string::npos;
    list += std::string(list.empty() ? "" : ",") + (address ? "IP:" : "DNS:") +
            name;
  }
  return list;
}

// Fills in an empty certificate and signs it with its own key. False means some step failed and
// the certificate must not be used.
bool sign(X509 *cert, EVP_PKEY *key, const std::vector<std::string> &names) {
  unsigned char serial[16];
  RAND_bytes(serial, sizeof serial);
  serial[0] &= 0x7F; // a positive number
  BIGNUM *number = BN_bin2bn(serial, sizeof serial, nullptr);
  // The number is written straight into the certificate's own serial field, so the BIGNUM can be
  // freed right after, whether or not this worked.
  const bool numbered =
      number != nullptr &&
      BN_to_ASN1_INTEGER(number, X509_get_serialNumber(cert)) != nullptr;
  BN_free(number);
  X509_NAME *subject = X509_get_subject_name(cert);
  // The first name as given, or "ptzhost" for an empty list. The first -1 below has OpenSSL
  // measure the string, the second appends the entry.
  const std::string common = names.empty() ? "ptzhost" : names.front();
  X509_NAME_add_entry_by_txt(
      subject, "CN", MBSTRING_UTF8,
      reinterpret_cast<const unsigned char *>(common.c_str()), -1, -1, 0);
  // The extension is built from the text alone, with no configuration database behind it. The
  // certificate stands as both issuer and subject because it signs itself.
  X509V3_CTX context;
  X509V3_set_ctx_nodb(&context);
  X509V3_set_ctx(&context, cert, cert, nullptr, nullptr, 0);
  const std::string alt = altNames(names);
  Extension extension(X509V3_EXT_conf_nid(nullptr, &context,
                                          NID_subject_alt_name, alt.c_str()));
  // Version value 2 means X.509 v3, which extensions require. Validity starts 3600 seconds back,
  // so a client whose clock runs a little behind still accepts it. Signing comes last because the
  // signature covers every field set before it. X509_add_ext stores a copy, so `extension` still
  // frees its own.
  return numbered && X509_set_version(cert, 2) == 1 &&
         X509_gmtime_adj(X509_getm_notBefore(cert), -3600) != nullptr &&
         X509_time_adj_ex(X509_getm_notAfter(cert), kValidDays, 0, nullptr) !=
             nullptr &&
         X509_set_issuer_name(cert, subject) == 1 &&
         X509_set_pubkey(cert, key) == 1 && extension != nullptr &&
         X509_add_ext(cert, extension.get(), -1) == 1 &&
         X509_sign(cert, key, EVP_sha256()) > 0;
}

// A new key and its certificate, as PEM texts.
bool makeIdentity(const std::vector<std::string> &names, std::string &certPem,
                  std::string &keyPem) {
  // The output strings are assigned only once every step has worked. The key is written without a
  // cipher or passphrase, so its secrecy rests on the file it is stored in.
  const Key key(EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "P-256"));
  const Cert cert(X509_new());
  const Bio keyOut(BIO_new(BIO_s_mem()));
  const Bio certOut(BIO_new(BIO_s_mem()));
  if (!key || !cert || !keyOut || !certOut ||
      !sign(cert.get(), key.get(), names) ||
      PEM_write_bio_PrivateKey(keyOut.get(), key.get(), nullptr, nullptr, 0,
                               nullptr, nullptr) != 1 ||
      PEM_write_bio_X509(certOut.get(), cert.get()) != 1)
    return false;
  keyPem = pem(keyOut);
  certPem = pem(certOut);
  return true;
}

} // namespace

TlsIdentity::TlsIdentity()
    : context_(std::make_unique<ssl::context>(ssl::context::tls_server)) {}

// Defined here because the header only forward-declares ssl::context, and unique_ptr needs the
// complete type to delete it.
TlsIdentity::~TlsIdentity() = default;

std::unique_ptr<TlsIdentity> TlsIdentity::load(const std::string &certFile,
                                               const std::string &keyFile,
                                               std::string &error) {
  std::string keyPem;
  if (!regularFile("--tls-cert", certFile, error) ||
      !readKey(keyFile, keyPem, error))
    return nullptr;
  // The constructor is private, so make_unique cannot reach it.
  std::unique_ptr<TlsIdentity> identity(new TlsIdentity());
  ssl::context &context = *identity->context_;
  SSL_CTX *native = context.native_handle();
  SSL_CTX_set_min_proto_version(native, TLS1_2_VERSION);
  boost::system::error_code code;
  context.use_certificate_chain_file(certFile, code);
  if (code) {
    error = "--tls-cert '" + certFile + "': no certificate: " + code.message();
    return nullptr;
  }
  // The key as checked, not the file again, which may have changed since.
  context.use_private_key(boost::asio::buffer(keyPem), ssl::context::pem, code);
  // Wiped before any of the returns below, with a call the compiler will not drop as a dead store.
  OPENSSL_cleanse(keyPem.data(), keyPem.size());
  // A wrong key can show in two ways: OpenSSL compares it with the certificate already loaded and
  // fails the call itself, or the call succeeds and the explicit check fails. This is why the
  // certificate is loaded first.
  const bool mismatch =
      (code && ERR_GET_REASON(static_cast<unsigned long>(code.value())) ==
                   X509_R_KEY_VALUES_MISMATCH) ||
      (!code && SSL_CTX_check_private_key(native) != 1);
  if (code && !mismatch) {
    error = "--tls-key '" + keyFile + "': no private key: " + code.message();
    return nullptr;
  }
  if (mismatch) {
    error = "--tls-key '" + keyFile + "' is not the key of the certificate '" +
            certFile + "'";
    return nullptr;
  }
  // A borrowed pointer to the server's own certificate, not the rest of its chain; the context
  // keeps ownership.
  identity->fingerprint_ = fingerprintOf(SSL_CTX_get0_certificate(native));
  return identity;
}

std::unique_ptr<TlsIdentity>
TlsIdentity::selfSigned(const std::string &folder,
                        const std::vector<std::string> &names, bool &made,
                        std::string &error) {
  const std::string certFile = (fs::path(folder) / "cert.pem").string();
  const std::string keyFile = (fs::path(folder) / "key.pem").string();
  std::error_code code;
  const bool hasCert = fs::exists(certFile, code);
  const bool hasKey = fs::exists(keyFile, code);
  // Decided before anything is written, so it is also true when making the files then fails.
  made = !hasCert && !hasKey;
  // Half a pair is refused rather than overwritten, since the file left may be one the user still
  // needs. With only cert.pem there, the message names it as the one to remove.
  if (hasCert != hasKey) {
    error = "--tls-self-signed: " + (hasCert ? certFile : keyFile) +
            " is there without " + (hasCert ? keyFile : certFile) +
            ": remove it to have both made again";
    return nullptr;
  }
  if (made) {
    std::string certPem;
    std::string keyPem;
    if (!makeIdentity(names, certPem, keyPem)) {
      error = "--tls-self-signed: OpenSSL could not make a key and certificate";
      return nullptr;
    }
    // The key goes first, and is removed again if the certificate cannot be written. Otherwise the
    // next start would find a key alone and stop at the check above.
    if (!platform::makePrivateFolder(folder, error) ||
        !platform::createPrivateFile(keyFile, keyPem, error))
      return nullptr;
    if (!platform::createPrivateFile(certFile, certPem, error)) {
      fs::remove(keyFile, code);
      return nullptr;
    }
  }
  // New files take the same path as existing ones, so they pass the same checks and the
  // fingerprint comes from what was stored.
  return load(certFile, keyFile, error);
}

} // namespace console

// The server's TLS identity: its certificate and private key, read from
// files or made once for this machine and kept, and what a user checks it
// by (its SHA-256 fingerprint).
#ifndef PTZCONSOLE_TLS_H
#define PTZCONSOLE_TLS_H

#include <memory>
#include <string>
#include <vector>

namespace boost::asio::ssl {
class context;
} // namespace boost::asio::ssl

namespace console {

class TlsIdentity {
public:
  ~TlsIdentity();
  TlsIdentity(const TlsIdentity &) = delete;
  TlsIdentity &operator=(const TlsIdentity &) = delete;

  // The certificate (with its chain, PEM) and its private key (PEM). Null
  // with the reason, naming the file, for a file that cannot be read, is
  // no certificate or key, or a key that is not the certificate's.
  static std::unique_ptr<TlsIdentity> load(const std::string &certFile,
                                           const std::string &keyFile,
                                           std::string &error);

  // The certificate and key in `folder` (cert.pem, key.pem), made there
  // first when neither exists: a new key, only the owner's, and a
  // certificate of its own for `names` (host names and addresses) valid ten
  // years. `made` says which.
  static std::unique_ptr<TlsIdentity>
  selfSigned(const std::string &folder, const std::vector<std::string> &names,
             bool &made, std::string &error);

  // "AB:12:...": the SHA-256 digest of the certificate, as browsers show.
  const std::string &fingerprint() const { return fingerprint_; }
  boost::asio::ssl::context &context() { return *context_; }

private:
  TlsIdentity();
  std::unique_ptr<boost::asio::ssl::context> context_;
  std::string fingerprint_;
};

} // namespace console

#endif

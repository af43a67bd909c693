// The certificate chain and private key that HTTPS hands out, read from
// two PEM files, and read again on request (a certificate renewed on
// disk) without disturbing connections that are open.
//
// Each set of credentials is immutable and shared: a connection takes the
// set current when it starts and holds it until it closes, so a reload
// changes what new connections get and frees an old set only once its last
// connection is gone. A reload that fails leaves the current set in place.
#ifndef POLLWICK_COLLECTOR_HTTP_TLS_CERTIFICATE_H_
#define POLLWICK_COLLECTOR_HTTP_TLS_CERTIFICATE_H_

#include <memory>
#include <mutex>
#include <optional>
#include <string>

struct gnutls_certificate_credentials_st;

namespace pollwick {

// One certificate chain with its key, as GnuTLS uses them.
class TlsCredentials {
 public:
  // Throws std::runtime_error with a one-line reason when a file cannot be
  // read, is no PEM certificate or key, or the key does not fit.
  TlsCredentials(const std::string& cert_file, const std::string& key_file);
  ~TlsCredentials();
  TlsCredentials(const TlsCredentials&) = delete;
  TlsCredentials& operator=(const TlsCredentials&) = delete;

  gnutls_certificate_credentials_st* get() const { return credentials_; }
  // The files' text, for the library's start.
  const std::string& cert_pem() const { return cert_pem_; }
  const std::string& key_pem() const { return key_pem_; }

 private:
  std::string cert_pem_, key_pem_;
  gnutls_certificate_credentials_st* credentials_ = nullptr;
};

class TlsCertificate {
 public:
  // Reads both files; throws as TlsCredentials does.
  TlsCertificate(std::string cert_file, std::string key_file);

  std::shared_ptr<const TlsCredentials> Current() const;
  // Reads both files again. On failure the current credentials stay and
  // the reason is returned.
  std::optional<std::string> Reload();

 private:
  const std::string cert_file_, key_file_;
  mutable std::mutex mutex_;
  std::shared_ptr<const TlsCredentials> current_;
};

}  // namespace pollwick

#endif  // POLLWICK_COLLECTOR_HTTP_TLS_CERTIFICATE_H_

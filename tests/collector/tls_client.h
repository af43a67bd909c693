// The test client over TLS (GnuTLS), trusting any certificate, which it
// lets the test read: the tests check which certificate a server hands out.
#ifndef POLLWICK_TESTS_COLLECTOR_TLS_CLIENT_H_
#define POLLWICK_TESTS_COLLECTOR_TLS_CLIENT_H_

#include <gnutls/gnutls.h>
#include <gnutls/x509.h>

#include <string>

#include "tests/collector/http_client.h"

namespace pollwick::testing {

class TlsClient : public HttpClient {
 public:
  // No trust list is loaded and nothing checks the peer, so the handshake goes through whatever
  // certificate the server sends. With no socket the handshake is skipped and shaken_ stays false.
  explicit TlsClient(std::uint16_t port) : HttpClient(port) {
    gnutls_certificate_allocate_credentials(&credentials_);
    gnutls_init(&session_, GNUTLS_CLIENT);
    gnutls_set_default_priority(session_);
    gnutls_credentials_set(session_, GNUTLS_CRD_CERTIFICATE, credentials_);
    // The handshake gives up after 10000 ms.
    gnutls_handshake_set_timeout(session_, 10000);
    if (fd_ < 0) return;
    gnutls_transport_set_int(session_, fd_);
    int status;
    // Non-fatal results such as a retry request repeat the handshake; it stops on success or a
    // fatal error.
    do {
      status = gnutls_handshake(session_);
    } while (status < 0 && !gnutls_error_is_fatal(status));
    shaken_ = status == GNUTLS_E_SUCCESS;
  }
  ~TlsClient() override {
    // The session refers to the credentials, so it is released before them.
    gnutls_deinit(session_);
    gnutls_certificate_free_credentials(credentials_);
  }

  bool shaken() const { return shaken_; }

  // The common name of the certificate the server sent.
  std::string PeerName() {
    unsigned count = 0;
    const gnutls_datum_t* chain =
        gnutls_certificate_get_peers(session_, &count);
    // Empty when the handshake failed or the server sent no certificate.
    if (!chain || count == 0) return "";
    gnutls_x509_crt_t certificate;
    gnutls_x509_crt_init(&certificate);
    char name[256] = "";
    std::size_t size = sizeof name;
    // The first certificate in the peer's list is the server's own; only the first common name is
    // copied, and the name stays empty if the DER cannot be read.
    if (gnutls_x509_crt_import(certificate, &chain[0], GNUTLS_X509_FMT_DER) ==
        0) {
      gnutls_x509_crt_get_dn_by_oid(certificate, GNUTLS_OID_X520_COMMON_NAME, 0,
                                    0, name, &size);
    }
    gnutls_x509_crt_deinit(certificate);
    return name;
  }

 protected:
  ssize_t Write(const char* bytes, std::size_t size) override {
    // Before a successful handshake every write and read fails with -1.
    return shaken_ ? gnutls_record_send(session_, bytes, size) : -1;
  }
  ssize_t Receive(char* bytes, std::size_t size) override {
    ssize_t got;
    do {
      got = shaken_ ? gnutls_record_recv(session_, bytes, size) : -1;
    } while (got == GNUTLS_E_AGAIN || got == GNUTLS_E_INTERRUPTED);
    return got;
  }
  bool Buffered() override {
    // GnuTLS may already hold decrypted bytes that a poll on the socket would not show.
    return shaken_ && gnutls_record_check_pending(session_) > 0;
  }

 private:
  gnutls_certificate_credentials_t credentials_ = nullptr;
  gnutls_session_t session_ = nullptr;
  bool shaken_ = false;
};

}  // namespace pollwick::testing

#endif  // POLLWICK_TESTS_COLLECTOR_TLS_CLIENT_H_

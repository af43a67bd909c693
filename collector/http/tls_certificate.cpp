/*
 * Loads a certificate chain and key from PEM files into GnuTLS credentials, and replaces them with
 * a freshly read set on request. ReadPem reads each file whole, with a size cap. TlsCredentials
 * keeps both texts and builds the credentials from them. TlsCertificate holds the current set
 * behind a mutex and hands out shared pointers. Reload builds the new set outside the lock, and
 * only the pointer swap is guarded.
 */
#include "collector/http/tls_certificate.h"

#include <gnutls/gnutls.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>
#include <stdexcept>

namespace pollwick {
namespace {

// A PEM file is a few kilobytes; anything much larger is not one.
constexpr std::size_t kMaxPemBytes = 1 << 20;

// Failing to open, a read error and an oversized file each throw with the file's name.
std::string ReadPem(const std::string& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) {
    throw std::runtime_error("cannot read " + file + ": " +
                             std::strerror(errno));
  }
  // The file is read to its end, and the cap is applied to the whole text afterwards.
  std::string text(std::istreambuf_iterator<char>(in), {});
  if (in.bad()) {
    throw std::runtime_error("cannot read " + file + ": " +
                             std::strerror(errno));
  }
  if (text.size() > kMaxPemBytes) {
    throw std::runtime_error(file + " is too large for a PEM file");
  }
  return text;
}

// The datum points into the string's bytes rather than copying them, so it is usable only while
// that string lives unchanged.
gnutls_datum_t Datum(const std::string& text) {
  return {reinterpret_cast<unsigned char*>(const_cast<char*>(text.data())),
          static_cast<unsigned>(text.size())};
}

}  // namespace

TlsCredentials::TlsCredentials(const std::string& cert_file,
                               const std::string& key_file)
    : cert_pem_(ReadPem(cert_file)), key_pem_(ReadPem(key_file)) {
  // credentials_ starts as null, so the cleanup below frees only what was actually allocated.
  int status = gnutls_certificate_allocate_credentials(&credentials_);
  if (status >= 0) {
    const gnutls_datum_t cert = Datum(cert_pem_);
    const gnutls_datum_t key = Datum(key_pem_);
    status = gnutls_certificate_set_x509_key_mem(credentials_, &cert, &key,
                                                 GNUTLS_X509_FMT_PEM);
  }
  if (status < 0) {
    // A destructor does not run when its constructor throws, so the credentials are freed here.
    if (credentials_) gnutls_certificate_free_credentials(credentials_);
    throw std::runtime_error("cannot use the certificate " + cert_file +
                             " with the key " + key_file + ": " +
                             gnutls_strerror(status));
  }
}

TlsCredentials::~TlsCredentials() {
  gnutls_certificate_free_credentials(credentials_);
}

TlsCertificate::TlsCertificate(std::string cert_file, std::string key_file)
    : cert_file_(std::move(cert_file)),
      key_file_(std::move(key_file)),
      current_(std::make_shared<TlsCredentials>(cert_file_, key_file_)) {}

std::shared_ptr<const TlsCredentials> TlsCertificate::Current() const {
  std::lock_guard lock(mutex_);
  return current_;
}

std::optional<std::string> TlsCertificate::Reload() {
  try {
    // The files are read before the lock is taken, so Current is never held up by disk reads. A
    // throw here leaves current_ as it was.
    auto fresh = std::make_shared<const TlsCredentials>(cert_file_, key_file_);
    std::lock_guard lock(mutex_);
    // Connections still holding the old set keep it alive until they release it.
    current_ = std::move(fresh);
    return std::nullopt;
  } catch (const std::exception& failure) {
    return failure.what();
  }
}

}  // namespace pollwick

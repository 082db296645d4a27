// The devserver's TLS mode: a test CA and a server certificate made in memory at start, so that no
// private key is ever written or committed. Only the CA's certificate leaves the process (the one
// file a client needs to trust).
#pragma once

#include <openssl/ssl.h>

#include <memory>
#include <string>

namespace devserver {

// The certificate the server shows.
enum class CertKind {
  Good,       // for localhost and 127.0.0.1, signed by the written CA, valid now
  WrongName,  // for wrong.example only
  Expired,    // right names, its validity ended yesterday
  UnknownCa,  // right names, signed by a second CA that is never written out
};

// "good", "wrong-name", "expired", "unknown-ca"; false for anything else.
bool parseCertKind(const std::string& text, CertKind& kind);

class TlsCertificates {
 public:
  // Makes the CA, the certificate of `kind` and, when it is not a good one, a good one as well.
  // An empty optional and `why` on failure.
  static std::unique_ptr<TlsCertificates> make(CertKind kind, std::string& why);
  ~TlsCertificates();

  // Writes the CA certificate (PEM) to `path`, through a temporary file, so that a reader never
  // sees half of it.
  bool writeCa(const std::string& path, std::string& why) const;

  // Sets up a server context: the first `badHandshakes` connections get the certificate of the
  // kind asked for, later ones the good one (0: every connection gets the kind's).
  bool setUp(SSL_CTX& ctx, int badHandshakes);

  TlsCertificates(const TlsCertificates&) = delete;
  TlsCertificates& operator=(const TlsCertificates&) = delete;

 private:
  TlsCertificates() = default;
  static int chooseCertificate(SSL* ssl, void* self);

  EVP_PKEY* caKey_ = nullptr;
  X509* ca_ = nullptr;
  EVP_PKEY* key_ = nullptr;  // the server's key, shared by both of its certificates
  X509* shown_ = nullptr;    // of the kind asked for
  X509* good_ = nullptr;
  int badHandshakes_ = 0;
  int handshakes_ = 0;
};

}  // namespace devserver

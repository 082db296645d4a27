/*
 * Builds an RSA-keyed certificate authority and the server certificates it signs, then hands one
 * to each TLS handshake. TlsCertificates::make does the key and certificate work up front, and
 * passes the first failure back as text in `why`. After that, writeCa exports the CA certificate,
 * and setUp hooks chooseCertificate into an OpenSSL context. That callback runs during each
 * handshake and picks between two prepared certificates by a running count, kept under one mutex.
 * The object must outlive the contexts it set up, since they hold a raw pointer to it.
 */
#include "tls.h"

#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/x509v3.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <mutex>

namespace devserver {
namespace {

constexpr long kDay = 24 * 60 * 60;

// Takes the oldest entry off this thread's OpenSSL error queue, so an error left over from an
// earlier call would be reported first. With an empty queue the text ends in "no detail".
std::string opensslError(const std::string& what) {
  const unsigned long code = ERR_get_error();
  char text[256] = "no detail";
  if (code != 0) ERR_error_string_n(code, text, sizeof text);
  return what + ": " + text;
}

struct Name {
  const char* commonName;
  const char* altNames;  // subjectAltName, empty for a CA
};

bool addExtension(X509* cert, X509* issuer, int nid, const char* value) {
  X509V3_CTX ctx;
  X509V3_set_ctx_nodb(&ctx);
  // "hash" and "keyid" values are computed from the certificates in this context, so the subject's
  // public key must already be set, and the issuer must already carry its own key identifier.
  X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
  X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
  if (!ext) return false;
  const bool added = X509_add_ext(cert, ext, -1) == 1;
  // X509_add_ext stores a copy, so this one is freed whether or not it was added.
  X509_EXTENSION_free(ext);
  return added;
}

// A certificate for `key` named `name`, valid from `from` to `to` seconds around now, signed by
// (`issuer`, `issuerKey`), or self-signed when `issuer` is null.
X509* makeCertificate(EVP_PKEY* key, const Name& name, long from, long to, X509* issuer, EVP_PKEY* issuerKey,
                      std::string& why) {
  X509* cert = X509_new();
  std::uint64_t serial = 0;
  // The && chain stops at the first failure, so nothing touches a null `cert`. Version value 2
  // means X.509 v3, which extensions require. The shift keeps the random serial below 2^63, so it
  // fits in eight bytes as a positive DER integer.
  bool ok = cert && RAND_bytes(reinterpret_cast<unsigned char*>(&serial), sizeof serial) == 1 &&
            X509_set_version(cert, 2) == 1 &&
            ASN1_INTEGER_set_uint64(X509_get_serialNumber(cert), serial >> 1) == 1 &&
            X509_gmtime_adj(X509_getm_notBefore(cert), from) && X509_gmtime_adj(X509_getm_notAfter(cert), to) &&
            X509_set_pubkey(cert, key) == 1 &&
            X509_NAME_add_entry_by_txt(X509_get_subject_name(cert), "CN", MBSTRING_ASC,
                                       reinterpret_cast<const unsigned char*>(name.commonName), -1, -1, 0) == 1;
  // The lack of alternative names is what selects the CA extensions; a leaf must therefore always
  // have some.
  const bool ca = name.altNames[0] == '\0';
  X509* signer = issuer ? issuer : cert;
  ok = ok && X509_set_issuer_name(cert, X509_get_subject_name(signer)) == 1 &&
       addExtension(cert, signer, NID_subject_key_identifier, "hash");
  if (ca) {
    ok = ok && addExtension(cert, signer, NID_basic_constraints, "critical,CA:TRUE") &&
         addExtension(cert, signer, NID_key_usage, "critical,keyCertSign,cRLSign");
  } else {
    ok = ok && addExtension(cert, signer, NID_basic_constraints, "critical,CA:FALSE") &&
         addExtension(cert, signer, NID_key_usage, "critical,digitalSignature,keyEncipherment") &&
         addExtension(cert, signer, NID_ext_key_usage, "serverAuth") &&
         addExtension(cert, signer, NID_subject_alt_name, name.altNames) &&
         addExtension(cert, signer, NID_authority_key_identifier, "keyid");
  }
  // Signing comes last because the signature covers every field and extension set above.
  ok = ok && X509_sign(cert, issuer ? issuerKey : key, EVP_sha256()) > 0;
  if (!ok) {
    why = opensslError(std::string("cannot make the certificate for ") + name.commonName);
    X509_free(cert);
    return nullptr;
  }
  return cert;
}

// RSA, as every TLS stack the tests meet (OpenSSL, Schannel, Wine's crypt32) checks it.
EVP_PKEY* makeKey(std::string& why) {
  EVP_PKEY* key = EVP_RSA_gen(2048);
  if (!key) why = opensslError("cannot make an RSA key");
  return key;
}

constexpr Name kCaName{"Devserver Test CA", ""};
constexpr Name kServerName{"localhost", "DNS:localhost,IP:127.0.0.1"};
constexpr Name kWrongName{"wrong.example", "DNS:wrong.example"};

std::mutex handshakeMutex;

}  // namespace

bool parseCertKind(const std::string& text, CertKind& kind) {
  if (text == "good") kind = CertKind::Good;
  else if (text == "wrong-name") kind = CertKind::WrongName;
  else if (text == "expired") kind = CertKind::Expired;
  else if (text == "unknown-ca") kind = CertKind::UnknownCa;
  else return false;
  return true;
}

std::unique_ptr<TlsCertificates> TlsCertificates::make(CertKind kind, std::string& why) {
  // An early return destroys `made`, and the destructor frees whatever was built so far; the
  // members not yet reached are still null, which the free functions accept.
  std::unique_ptr<TlsCertificates> made(new TlsCertificates);
  TlsCertificates& t = *made;
  // The CA outlives every leaf on both sides, so that a chain's times nest.
  if (!(t.caKey_ = makeKey(why)) || !(t.ca_ = makeCertificate(t.caKey_, kCaName, -60 * kDay, 30 * kDay, nullptr,
                                                               nullptr, why))) {
    return nullptr;
  }
  if (!(t.key_ = makeKey(why))) return nullptr;
  if (!(t.good_ = makeCertificate(t.key_, kServerName, -kDay, 7 * kDay, t.ca_, t.caKey_, why))) return nullptr;
  switch (kind) {
    case CertKind::Good:
      t.shown_ = t.good_;
      // shown_ and good_ are now the same object, and the destructor frees both, so it needs a
      // second reference.
      X509_up_ref(t.shown_);
      break;
    case CertKind::WrongName:
      t.shown_ = makeCertificate(t.key_, kWrongName, -kDay, 7 * kDay, t.ca_, t.caKey_, why);
      break;
    case CertKind::Expired:
      // Valid from 30 days ago to one day ago, which still lies inside the CA's span of 60 days
      // ago to 30 days ahead.
      t.shown_ = makeCertificate(t.key_, kServerName, -30 * kDay, -kDay, t.ca_, t.caKey_, why);
      break;
    case CertKind::UnknownCa: {
      // Same name as the written CA: only the signature tells them apart.
      EVP_PKEY* otherKey = makeKey(why);
      X509* other = otherKey ? makeCertificate(otherKey, kCaName, -60 * kDay, 30 * kDay, nullptr, nullptr, why)
                             : nullptr;
      if (other) t.shown_ = makeCertificate(t.key_, kServerName, -kDay, 7 * kDay, other, otherKey, why);
      // The leaf keeps its own copy of the issuer name and its finished signature, so the second
      // CA and its key can go at once. Both calls accept null after a failed step.
      X509_free(other);
      EVP_PKEY_free(otherKey);
      break;
    }
  }
  if (!t.shown_) return nullptr;
  return made;
}

TlsCertificates::~TlsCertificates() {
  X509_free(shown_);
  X509_free(good_);
  X509_free(ca_);
  EVP_PKEY_free(key_);
  EVP_PKEY_free(caKey_);
}

bool TlsCertificates::writeCa(const std::string& path, std::string& why) const {
  const std::string part = path + ".part";
  FILE* out = std::fopen(part.c_str(), "wb");
  if (!out) {
    why = "cannot write " + part;
    return false;
  }
  const bool written = PEM_write_X509(out, ca_) == 1;
  // fclose runs first so the file is closed even after a failed write; it also flushes, so a full
  // disk may only show up here.
  if (std::fclose(out) != 0 || !written) {
    why = "cannot write " + part;
    return false;
  }
  std::error_code ec;
  std::filesystem::rename(part, path, ec);
  if (ec) why = "cannot rename " + part + " to " + path + ": " + ec.message();
  return !ec;
}

bool TlsCertificates::setUp(SSL_CTX& ctx, int badHandshakes) {
  // Written without the mutex, so call this before any handshake can start.
  badHandshakes_ = badHandshakes;
  SSL_CTX_set_options(&ctx, SSL_OP_NO_COMPRESSION | SSL_OP_NO_SESSION_RESUMPTION_ON_RENEGOTIATION);
  SSL_CTX_set_min_proto_version(&ctx, TLS1_2_VERSION);
  // The certificate is chosen per connection, so that a fault can lift after N handshakes.
  SSL_CTX_set_cert_cb(&ctx, &TlsCertificates::chooseCertificate, this);
  return true;
}

int TlsCertificates::chooseCertificate(SSL* ssl, void* self) {
  auto* t = static_cast<TlsCertificates*>(self);
  // A second call for the same connection (after a HelloRetryRequest) keeps its choice and count.
  if (SSL_get_certificate(ssl) != nullptr) return 1;
  X509* cert = t->shown_;
  {
    std::lock_guard lock(handshakeMutex);
    ++t->handshakes_;
    // With badHandshakes_ at 2, connections 1 and 2 get shown_ and the third gets good_. At 0 the
    // switch never happens.
    if (t->badHandshakes_ > 0 && t->handshakes_ > t->badHandshakes_) cert = t->good_;
  }
  // One key serves either choice because both certificates were made for key_. Returning 0 makes
  // OpenSSL abort the handshake.
  return SSL_use_certificate(ssl, cert) == 1 && SSL_use_PrivateKey(ssl, t->key_) == 1 ? 1 : 0;
}

}  // namespace devserver

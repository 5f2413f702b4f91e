/*
 * Builds a root, host and device key and certificate set in memory and returns it as PEM text.
 * generatePairingCredentials makes the three RSA keys, then the certificates, then the text. The
 * root certificate comes first because its name and key go into the other two. OpenSSL objects sit
 * in unique_ptrs that share one deleter type, and a failed OpenSSL step leaves through
 * pairingFailure, so a caller gets the complete set or an exception.
 */
#include "test-support/device-emulator/pairing_credentials.h"

#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rsa.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <future>
#include <memory>
#include <stdexcept>

namespace tessaloom::testing::device_emulator {

namespace {

constexpr int PAIRING_KEY_BITS = 2048;
// 10 x 365 x 86,400 = 315,360,000 seconds, ten years without leap days.
constexpr long PAIRING_VALIDITY_SECONDS = 10L * 365 * 24 * 3600;

struct PairingOpenSslFree {
  void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
  void operator()(X509* certificate) const { X509_free(certificate); }
  void operator()(BIO* bio) const { BIO_free(bio); }
  void operator()(X509_EXTENSION* extension) const { X509_EXTENSION_free(extension); }
};
using PairingKey = std::unique_ptr<EVP_PKEY, PairingOpenSslFree>;
using PairingCertificate = std::unique_ptr<X509, PairingOpenSslFree>;

[[noreturn]] void pairingFailure(const char* step) {
  throw std::runtime_error(std::string("the pairing credentials could not be made: ") + step);
}

PairingKey generatePairingKey() {
  PairingKey key(EVP_RSA_gen(PAIRING_KEY_BITS));
  if (!key) pairingFailure("RSA key generation");
  return key;
}

// What a memory BIO holds once `write` has filled it.
template <class Write>
std::string pemText(Write write, const char* step) {
  std::unique_ptr<BIO, PairingOpenSslFree> bio(BIO_new(BIO_s_mem()));
  if (!bio || write(bio.get()) != 1) pairingFailure(step);
  char* data = nullptr;
  // The pointer leads into the BIO's own buffer, so the text is copied out before the BIO is
  // freed.
  long size = BIO_get_mem_data(bio.get(), &data);
  if (size <= 0 || data == nullptr) pairingFailure(step);
  return std::string(data, static_cast<size_t>(size));
}

std::string privateKeyPem(EVP_PKEY* key) {
  // No cipher or passphrase is passed, so the key is written unencrypted.
  return pemText(
      [key](BIO* bio) { return PEM_write_bio_PrivateKey_traditional(bio, key, nullptr, nullptr, 0, nullptr, nullptr); },
      "private key encoding");
}

std::string certificatePem(X509* certificate) {
  return pemText([certificate](BIO* bio) { return PEM_write_bio_X509(bio, certificate); }, "certificate encoding");
}

void addPairingExtension(X509* certificate, X509V3_CTX* context, int nid, const char* value) {
  // X509_add_ext adds a copy, at the end for position -1, so the extension made here is still
  // freed here.
  std::unique_ptr<X509_EXTENSION, PairingOpenSslFree> extension(X509V3_EXT_conf_nid(nullptr, context, nid, value));
  if (!extension || X509_add_ext(certificate, extension.get(), -1) != 1) pairingFailure("certificate extension");
}

// A version 3 certificate for `subjectKey`, signed by `issuerKey` under `issuer`'s name
// (self-signed when `issuer` is null). An authority may sign others; the others are
// leaves for signatures and key exchange, as a pairing's host and device certificates are.
PairingCertificate pairingCertificate(EVP_PKEY* subjectKey, const char* commonName, long serial, X509* issuer,
                                      EVP_PKEY* issuerKey) {
  PairingCertificate certificate(X509_new());
  if (!certificate) pairingFailure("certificate");
  X509* cert = certificate.get();
  const bool authority = issuer == nullptr;
  X509_NAME* subject = X509_get_subject_name(cert);
  // The version field counts from zero, so 2 means version 3, which extensions need. Validity
  // starts 86,400 seconds in the past, so a clock up to a day behind still accepts the
  // certificate. The common name must be added before the issuer is set: a self-signed certificate
  // copies its own subject as issuer and would otherwise copy an empty name.
  if (X509_set_version(cert, 2) != 1 || ASN1_INTEGER_set(X509_get_serialNumber(cert), serial) != 1 ||
      !X509_gmtime_adj(X509_getm_notBefore(cert), -24 * 3600) ||
      !X509_gmtime_adj(X509_getm_notAfter(cert), PAIRING_VALIDITY_SECONDS) || X509_set_pubkey(cert, subjectKey) != 1 ||
      X509_NAME_add_entry_by_txt(subject, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>(commonName), -1,
                                 -1, 0) != 1 ||
      X509_set_issuer_name(cert, authority ? subject : X509_get_subject_name(issuer)) != 1)
    pairingFailure("certificate fields");
  X509V3_CTX context;
  X509V3_set_ctx_nodb(&context);
  // The context tells the extension code which issuer and subject to work from. The "hash" value
  // below digests the subject's public key, so that key must already be set.
  X509V3_set_ctx(&context, authority ? cert : issuer, cert, nullptr, nullptr, 0);
  addPairingExtension(cert, &context, NID_basic_constraints, authority ? "critical,CA:TRUE" : "critical,CA:FALSE");
  if (!authority) addPairingExtension(cert, &context, NID_key_usage, "critical,digitalSignature,keyEncipherment");
  addPairingExtension(cert, &context, NID_subject_key_identifier, "hash");
  // Signing comes last because the signature covers the fields and extensions. X509_sign returns
  // the signature's size, hence the test for a result above zero.
  if (X509_sign(cert, issuerKey, EVP_sha256()) <= 0) pairingFailure("certificate signature");
  return certificate;
}

}  // namespace

PairingCredentials generatePairingCredentials() {
  // Finding RSA primes takes most of the time; the three keys are independent.
  std::future<PairingKey> rootKeyMade = std::async(std::launch::async, generatePairingKey);
  std::future<PairingKey> hostKeyMade = std::async(std::launch::async, generatePairingKey);
  PairingKey deviceKey = generatePairingKey();
  // get() waits for the key's thread and rethrows here what the generation threw there.
  PairingKey rootKey = rootKeyMade.get();
  PairingKey hostKey = hostKeyMade.get();

  PairingCertificate root = pairingCertificate(rootKey.get(), "Device Emulator Root", 1, nullptr, rootKey.get());
  PairingCertificate host = pairingCertificate(hostKey.get(), "Device Emulator Host", 2, root.get(), rootKey.get());
  PairingCertificate device =
      pairingCertificate(deviceKey.get(), "Device Emulator Device", 3, root.get(), rootKey.get());

  PairingCredentials credentials;
  credentials.rootCertificate = certificatePem(root.get());
  credentials.rootPrivateKey = privateKeyPem(rootKey.get());
  credentials.hostCertificate = certificatePem(host.get());
  credentials.hostPrivateKey = privateKeyPem(hostKey.get());
  credentials.deviceCertificate = certificatePem(device.get());
  credentials.devicePrivateKey = privateKeyPem(deviceKey.get());
  return credentials;
}

}  // namespace tessaloom::testing::device_emulator

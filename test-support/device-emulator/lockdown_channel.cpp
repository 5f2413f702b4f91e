/*
 * Carries length-prefixed messages over one socket, in plain or through a server-side TLS session,
 * and switches between the two on request. A TlsServerContext turns the pairing's PEM text into an
 * OpenSSL context, from which startTls makes a session. Whether ssl_ is set is the whole switch:
 * readExactly and writeFully test it on each call, so readMessage and writeMessage work alike in
 * both modes. Both ends must change mode at the same point in the stream, so startTls and endTls
 * belong between messages. The socket is borrowed and stays open when the channel goes.
 */
#include "test-support/device-emulator/lockdown_channel.h"

#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include <memory>
#include <stdexcept>

#include "test-support/device-emulator/wire_framing.h"

namespace tessaloom::testing::device_emulator {

namespace {

struct ChannelOpenSslFree {
  void operator()(BIO* bio) const { BIO_free(bio); }
  void operator()(X509* certificate) const { X509_free(certificate); }
  void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};

std::unique_ptr<BIO, ChannelOpenSslFree> pemSource(const std::string& pem) {
  // The BIO reads straight from `pem` without copying it, so the string must outlive the BIO.
  std::unique_ptr<BIO, ChannelOpenSslFree> bio(BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())));
  if (!bio) throw std::runtime_error("the TLS credentials could not be read");
  return bio;
}

std::unique_ptr<X509, ChannelOpenSslFree> certificateFromPem(const std::string& pem) {
  // The temporary BIO lives until the end of the full expression, so it outlasts the PEM read.
  std::unique_ptr<X509, ChannelOpenSslFree> certificate(
      PEM_read_bio_X509(pemSource(pem).get(), nullptr, nullptr, nullptr));
  if (!certificate) throw std::runtime_error("a pairing certificate could not be read");
  return certificate;
}

// The reason of the oldest error OpenSSL queued on this thread, or `fallback`.
std::string openSslReason(const char* fallback) {
  unsigned long code = ERR_get_error();
  // Dropping the rest of the queue keeps a later failure from reporting a stale reason.
  ERR_clear_error();
  if (code == 0) return fallback;
  char text[256];
  ERR_error_string_n(code, text, sizeof text);
  return text;
}

}  // namespace

TlsServerContext::TlsServerContext(const PairingCredentials& credentials, const std::string& minimumVersion) {
  const bool legacy = minimumVersion == "1.0";
  const int oldest = legacy ? TLS1_VERSION : minimumVersion == "1.3" ? TLS1_3_VERSION : TLS1_2_VERSION;
  context_ = SSL_CTX_new(TLS_server_method());
  if (!context_) throw std::runtime_error("no TLS context");
  auto device = certificateFromPem(credentials.deviceCertificate);
  std::unique_ptr<EVP_PKEY, ChannelOpenSslFree> key(
      PEM_read_bio_PrivateKey(pemSource(credentials.devicePrivateKey).get(), nullptr, nullptr, nullptr));
  auto root = certificateFromPem(credentials.rootCertificate);
  if (legacy) SSL_CTX_set_security_level(context_, 0);
  // The chain stops at the first failure, so a null key reaches no OpenSSL call. The private key
  // is checked after the certificate is set because the check compares the two. OpenSSL takes its
  // own references, so the local owners may free theirs.
  bool ready = key && SSL_CTX_set_min_proto_version(context_, oldest) == 1 &&
               SSL_CTX_use_certificate(context_, device.get()) == 1 &&
               SSL_CTX_use_PrivateKey(context_, key.get()) == 1 && SSL_CTX_check_private_key(context_) == 1 &&
               X509_STORE_add_cert(SSL_CTX_get_cert_store(context_), root.get()) == 1 &&
               SSL_CTX_add_client_CA(context_, root.get()) == 1 && SSL_CTX_set_num_tickets(context_, 0) == 1;
  if (!ready) {
    SSL_CTX_free(context_);
    throw std::runtime_error("the TLS context refused the pairing credentials: " + openSslReason("unknown"));
  }
  SSL_CTX_set_session_cache_mode(context_, SSL_SESS_CACHE_OFF);
  SSL_CTX_set_verify(context_, SSL_VERIFY_PEER | SSL_VERIFY_FAIL_IF_NO_PEER_CERT, nullptr);
}

TlsServerContext::~TlsServerContext() { SSL_CTX_free(context_); }

LockdownChannel::~LockdownChannel() { dropTls(); }

// SSL_free accepts null, so this may run without a session. SSL_set_fd does not hand over
// ownership of the descriptor, so the socket survives and later reads and writes go on in plain.
void LockdownChannel::dropTls() {
  // Freeing sends nothing: no close_notify goes out.
  SSL_free(ssl_);
  ssl_ = nullptr;
}

bool LockdownChannel::readExactly(uint8_t* out, size_t size) {
  if (!ssl_) return readExact(fd_, out, size);
  size_t done = 0;
  while (done < size) {
    size_t n = 0;
    if (SSL_read_ex(ssl_, out + done, size - done, &n) != 1) {
      ERR_clear_error();
      return false;
    }
    done += n;
  }
  return true;
}

bool LockdownChannel::writeFully(const uint8_t* bytes, size_t size) {
  if (!ssl_) return writeAll(fd_, bytes, size);
  size_t done = 0;
  while (done < size) {
    size_t n = 0;
    if (SSL_write_ex(ssl_, bytes + done, size - done, &n) != 1) {
      ERR_clear_error();
      return false;
    }
    done += n;
  }
  return true;
}

std::optional<std::vector<uint8_t>> LockdownChannel::readMessage() {
  return readLengthPrefixed([this](uint8_t* out, size_t size) { return readExactly(out, size); });
}

bool LockdownChannel::writeMessage(const std::vector<uint8_t>& payload) {
  std::optional<std::vector<uint8_t>> framed = lengthPrefixed(payload);
  return framed && writeFully(framed->data(), framed->size());
}

TlsHandshake LockdownChannel::startTls(const TlsServerContext& context) {
  TlsHandshake result;
  ERR_clear_error();
  dropTls();
  ssl_ = SSL_new(context.get());
  if (!ssl_ || SSL_set_fd(ssl_, fd_) != 1) {
    result.error = openSslReason("no TLS session");
    dropTls();
    return result;
  }
  if (SSL_accept(ssl_) != 1) {
    result.error = openSslReason("the host ended the handshake");
    dropTls();
    return result;
  }
  result.completed = true;
  result.protocol = SSL_get_version(ssl_);
  result.cipher = SSL_get_cipher_name(ssl_);
  return result;
}

bool LockdownChannel::endTls() {
  if (!ssl_) return true;
  uint8_t unexpected = 0;
  size_t n = 0;
  // A close_notify makes the read fail with SSL_ERROR_ZERO_RETURN. A byte of application data
  // makes it succeed, and a socket that ends without the alert gives another error; both yield
  // false. SSL_get_error must run before the error queue is cleared and the session freed.
  const bool closed = SSL_read_ex(ssl_, &unexpected, 1, &n) != 1 && SSL_get_error(ssl_, 0) == SSL_ERROR_ZERO_RETURN;
  ERR_clear_error();
  dropTls();
  return closed;
}

}  // namespace tessaloom::testing::device_emulator

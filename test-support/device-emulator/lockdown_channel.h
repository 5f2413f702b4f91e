// The byte stream of one lockdown connection as a phone runs it: plain at first, over TLS
// from the answer to StartSession until the answer to StopSession, then plain again.
//
// The phone serves TLS with its device certificate, asks the host for a certificate and
// accepts only one that chains to the pairing's root (libimobiledevice built with OpenSSL
// presents the root certificate itself). It refuses any protocol older than the scenario's
// minimum. libimobiledevice 1.3 caps the session at TLS 1.0 unless it learnt the phone's
// software version in its own handshake; a minimum of TLS 1.0 therefore also accepts
// OpenSSL's weakest ciphers, which such a host needs.
//
// At StopSession libimobiledevice sends its close_notify after reading the answer and
// does not wait for the phone's; the phone reads that alert and sends none back, since
// the host would read it as the length of its next plain message.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "test-support/device-emulator/pairing_credentials.h"

struct ssl_ctx_st;
struct ssl_st;

namespace tessaloom::testing::device_emulator {

class TlsServerContext {
 public:
  // `minimumVersion` is "1.0", "1.2" or "1.3". Throws std::runtime_error when OpenSSL
  // refuses the credentials.
  TlsServerContext(const PairingCredentials& credentials, const std::string& minimumVersion);
  ~TlsServerContext();
  TlsServerContext(const TlsServerContext&) = delete;
  TlsServerContext& operator=(const TlsServerContext&) = delete;

  ssl_ctx_st* get() const { return context_; }

 private:
  ssl_ctx_st* context_ = nullptr;
};

// How a TLS handshake ended: the protocol and cipher agreed ("TLSv1.3", …), or why it
// failed.
struct TlsHandshake {
  bool completed = false;
  std::string protocol;
  std::string cipher;
  std::string error;
};

class LockdownChannel {
 public:
  explicit LockdownChannel(int fd) : fd_(fd) {}
  ~LockdownChannel();
  LockdownChannel(const LockdownChannel&) = delete;
  LockdownChannel& operator=(const LockdownChannel&) = delete;

  bool encrypted() const { return ssl_ != nullptr; }

  // One length-prefixed message (wire_framing.h), through TLS while it runs; none when
  // the stream ends, fails or announces an oversized message.
  std::optional<std::vector<uint8_t>> readMessage();
  bool writeMessage(const std::vector<uint8_t>& payload);

  // Runs the server side of a handshake on the socket. On failure the stream is unusable.
  TlsHandshake startTls(const TlsServerContext& context);
  // Ends TLS as the host does after StopSession: reads its close_notify, sends none back,
  // and goes on in plain. False when anything else arrived (the stream is then unusable).
  bool endTls();

 private:
  bool readExactly(uint8_t* out, size_t size);
  bool writeFully(const uint8_t* bytes, size_t size);
  void dropTls();

  int fd_;
  ssl_st* ssl_ = nullptr;
};

}  // namespace tessaloom::testing::device_emulator

// The certificates and keys of the emulated phone's pairing, made afresh in memory for
// each emulator run as a phone and a host make them when they pair: a root certificate
// authority, and a host and a device certificate it signed, each with its own RSA key.
//
// The pair record usbmux hands out carries all of them but the device's key (as a host's
// record does), and the phone serves its lockdown session's TLS with the device
// certificate and key. Everything is PEM text; the keys are in the traditional RSA form
// libimobiledevice reads.
#pragma once

#include <string>

namespace tessaloom::testing::device_emulator {

struct PairingCredentials {
  std::string rootCertificate;
  std::string rootPrivateKey;
  std::string hostCertificate;
  std::string hostPrivateKey;
  std::string deviceCertificate;
  std::string devicePrivateKey;
};

// Generates a fresh set; the three keys are made at once. Throws std::runtime_error when
// OpenSSL fails.
PairingCredentials generatePairingCredentials();

}  // namespace tessaloom::testing::device_emulator

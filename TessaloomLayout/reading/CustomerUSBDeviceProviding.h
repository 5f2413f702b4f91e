// How the device selection reaches the USB-connected phones: the phones a provider finds,
// and the interface through which it finds and inspects them.
#pragma once

#include <string>
#include <vector>

#include "TessaloomLayout/model/DeviceLayoutState.h"

namespace tessaloom::reading {

// One connected phone, known by the USB identifier its provider reported.
struct CustomerUSBDevice {
  std::string identifier;

  bool operator==(const CustomerUSBDevice&) const = default;
};

// Finds and inspects the connected phones. Both calls block until the answer is in: the
// application's provider (BundledUSBDeviceProvider) runs a worker process for each, for up
// to about 32 s. CustomerReaderProvisioning calls them on its thread pool, one at a time.
// Failures are thrown; the service passes them on unchanged.
class CustomerUSBDeviceProviding {
 public:
  virtual ~CustomerUSBDeviceProviding() = default;

  // The connected phones, in the order the provider reports them.
  virtual std::vector<CustomerUSBDevice> discover() = 0;

  // The identity the phone `identifier` reports: its identifier, model, OS version and
  // OS build, as reported (the service judges them).
  virtual model::DeviceLayoutIdentity inspect(const std::string& identifier) = 0;
};

}  // namespace tessaloom::reading

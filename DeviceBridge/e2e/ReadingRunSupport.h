// What the reading runs share: one line for an error a reading step ended with.
#pragma once

#include <exception>
#include <string>

#include "TessaloomLayout/reading/CustomerProvisioningError.h"
#include "TessaloomLayout/reading/LiveCustomizationReadError.h"

namespace tessaloom::e2e {

// The error's case and what the owner or the diagnostics would see of it.
inline std::string describeReadingError(const std::exception_ptr& error) {
  try {
    std::rethrow_exception(error);
  } catch (const reading::CustomerProvisioningError& e) {
    return reading::caseName(e.errorCase());
  } catch (const reading::LiveCustomizationReadError& e) {
    return std::string(reading::caseName(e.errorCase())) + " (" + e.diagnosticSummary() + ")";
  } catch (const std::exception& e) {
    return std::string("unexpected error: ") + e.what();
  }
}

}  // namespace tessaloom::e2e

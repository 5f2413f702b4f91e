// The development reader configuration the reading tests start from: a reader root, a
// toolchain record and the three device libraries, for an iPhone14,5 on 17.5.
#pragma once

#include <string>

#include "TessaloomLayout/reading/LiveCustomizationReaderConfiguration.h"

namespace tessaloom::testing {

reading::LiveCustomizationReaderConfiguration::Fields developmentReaderFields(const std::string& deviceIdentifier);

}  // namespace tessaloom::testing

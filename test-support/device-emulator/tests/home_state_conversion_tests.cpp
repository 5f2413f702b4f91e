#include "test-support/device-emulator/home_state_conversion.h"

#include <gtest/gtest.h>

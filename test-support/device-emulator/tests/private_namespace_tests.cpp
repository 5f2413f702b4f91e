#include "test-support/device-emulator/private_namespace.h"

#include <gtest/gtest.h>

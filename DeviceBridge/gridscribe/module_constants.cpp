#include "DeviceBridge/gridscribe/module_constants.h"

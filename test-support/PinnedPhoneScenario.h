// The device emulator playing the phone that gridscribe's shipped pinned change profile
// describes: its identity, baseline Home state, metrics and installed apps come from the
// same definition the build writes the profile from.
#pragma once

#include "test-support/device-emulator/scenario_builder.h"

namespace tessaloom::testing {

// The pinned phone at its recorded baseline. After a write the emulator shows what was
// written, so a written proposal reads back as the profile's proposed state.
device_emulator::ScenarioBuilder pinnedPhoneScenario();

}  // namespace tessaloom::testing

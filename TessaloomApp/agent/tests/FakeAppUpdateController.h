// A scripted software-update driver: its state is set by the test, and a check only counts
// and marks the session as started when told to.
#pragma once

#include "TessaloomApp/agent/AgentNeighbours.h"

namespace tessaloom::testing {

class FakeAppUpdateController final : public agent::AppUpdateController {
 public:
  bool active = false;
  bool canCheck = true;
  agent::AppUpdateConfiguration stored;
  // Whether a requested check starts a session.
  bool checkStartsSession = true;
  int checks = 0;

  bool sessionActive() const override { return active; }
  bool driverCanCheck() const override { return canCheck; }
  agent::AppUpdateConfiguration configuration() const override { return stored; }
  void checkForUpdates() override {
    ++checks;
    if (checkStartsSession) active = true;
  }
};

}  // namespace tessaloom::testing

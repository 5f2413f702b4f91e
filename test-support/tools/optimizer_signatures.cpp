// Runs the seeded optimisation scenarios and prints one exact line per result, so that
// two builds (sanitized Debug and Release) can be compared with diff: the optimiser must
// reach the same proposal, costs, counts and caveats whatever the compiler made of it.
#include <iostream>

#include "test-support/OptimizerBenchFixtures.h"

int main() {
  for (const auto& scenario : tessaloom::testing::optimizerSignatureScenarios())
    std::cout << tessaloom::testing::optimizerResultLine(scenario.name,
                                                         tessaloom::testing::runOptimizerScenario(scenario))
              << '\n';
  return 0;
}

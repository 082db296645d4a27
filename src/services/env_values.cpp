/*
 * Keeps one process-wide EnvValues, built on first use and resettable to its defaults.
 */
#include "services/env_values.h"

namespace launcher {

EnvValues& envValues() {
  static EnvValues values;
  return values;
}

void resetEnvValues() { envValues() = EnvValues{}; }

}  // namespace launcher

// SPDX-License-Identifier: MIT
#include "convert/melody.h"

#include <cmath>

namespace tunx {

double EqualTemperedHz(double semitonesFromA4) {
  return 440.0 * std::exp2(semitonesFromA4 / 12.0);
}

}  // namespace tunx

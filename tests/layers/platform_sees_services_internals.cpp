// SPDX-License-Identifier: MIT
// Must not compile: the services' private headers are theirs alone, whoever builds beside them.
#include "services/dos/name_table.h"

// The application's identity, compiled in.
#pragma once

#include "shell/app_identity.h"

namespace velkin::app {

shell::AppIdentity app_identity();

}  // namespace velkin::app

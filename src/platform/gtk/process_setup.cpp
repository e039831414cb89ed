// The process's own settings, made before anything else runs: none are needed here.
#include "platform/platform.h"

namespace velkin::platform {

void prepare_process() {}

}  // namespace velkin::platform

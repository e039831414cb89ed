#include "bridge/page_bridge_script.h"

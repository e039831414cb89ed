// The engine decides the rendering on Windows (see rendering_mode.h).
#include "platform/win/rendering_mode.h"

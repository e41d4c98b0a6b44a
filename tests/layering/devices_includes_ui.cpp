// Must not compile: the device list serves both layers and includes neither.
#include "ui_library.h"

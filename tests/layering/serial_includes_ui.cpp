// Must not compile: the serial layer knows nothing of the user interface.
#include "ui_library.h"

// Must not compile: the module sees only the layers' public headers.
#include "received_view.h"

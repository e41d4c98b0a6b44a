// Must compile: what the module may include. Shows the probes beside it fail
// for their include alone.
#include "serial_library.h"
#include "text_library.h"
#include "ui_library.h"

int layering_probe() {
    return StringLength("COM1") + COM_ERR_NONE + EVENT_COMMIT;
}

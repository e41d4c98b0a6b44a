// The program's external names, sorted by name in byte order: upper-case
// letters sort before lower-case ones.
//
// The names are the program's own and keep their historical shapes, which
// panel files and this table rely on: plain functions and module-level
// variables, some in lower case with underscores, some run together
// (comport, baudrate), and the spellings lenght_of_text and KDTmp_NoErrorProc.
// Do not tidy them.
#include "link_state.h"
#include "panel_contract.h"
#include "tolvanrix.h"

namespace Tolvanrix {

const ExternalName external_names[] = {
    external_function("_KDTmp_NoErrorProc", &KDTmp_NoErrorProc),
    external_function("_OnConnect", &OnConnect),
    external_function("_OnDebug", &OnDebug),
    external_function("_OnPolling", &OnPolling),
    external_function("_OnSend", &OnSend),
    external_variable("_baudrate", &baudrate),
    external_variable("_comport", &comport),
    external_variable("_flag_portopen", &flag_portopen),
    external_variable("_lenght_of_text", &lenght_of_text),
    external_function("_main", &main),
    external_variable("_mistake", &mistake),
    external_function("_panel_end", &panel_end),
    external_variable("_received_text", &received_text),
    external_function("_receiving", &receiving),
    external_variable("_transmit_text", &transmit_text),
};

const int external_name_count = sizeof external_names / sizeof external_names[0];

const ModuleDescription module_description = {
    external_names,
    external_name_count,
    MAIN_PANEL_CONTROLS,
    sizeof MAIN_PANEL_CONTROLS / sizeof MAIN_PANEL_CONTROLS[0],
};

} // namespace Tolvanrix

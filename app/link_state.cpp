/*
 * Storage for the link state declared in link_state.h; every variable starts at zero.
 */
#include "link_state.h"

namespace Tolvanrix {

int comport;
int baudrate;
int flag_portopen;
char transmit_text[TEXT_BUFFER_SIZE];
int lenght_of_text;
int mistake;
char received_text[TEXT_BUFFER_SIZE];

} // namespace Tolvanrix

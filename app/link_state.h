// The state of the serial link, shared by the callbacks. Only the event loop's
// thread touches it, and callbacks never overlap, so it takes no locks.
#pragma once

namespace Tolvanrix {

inline constexpr int TEXT_BUFFER_SIZE = 512;

extern int comport;                          // port number of the link, taken at a connect
extern int baudrate;                         // baud rate, taken at a connect
extern int flag_portopen;                    // 1 from the requested open to the requested close
extern char transmit_text[TEXT_BUFFER_SIZE]; // the last line sent, with its line feed
extern int lenght_of_text;                   // its length in bytes, line feed included
extern int mistake;                          // serial error code after the last write
extern char received_text[TEXT_BUFFER_SIZE]; // bytes of the last receive, NUL-terminated

} // namespace Tolvanrix

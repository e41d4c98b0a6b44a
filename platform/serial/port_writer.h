// Writing to an open port through its output queue, with the write time-out.
#pragma once

namespace tolvanrix::serial {

class Port;

// Queues `count` bytes for output. A write that does not fit the output queue
// waits for room as long as the device keeps taking bytes; once it has taken
// none for `timeoutMs`, the write fails with COM_ERR_TIMEOUT and has queued
// none of its bytes (a write bigger than the whole queue goes in as room
// appears, so part of it may be queued by then). Returns `count` or a
// negative code, recorded as the last error.
int writeToPort(Port &port, const char *buffer, int count, int timeoutMs);

} // namespace tolvanrix::serial

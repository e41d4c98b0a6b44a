// CPU time of the test process, for checks that an idle program stays idle: a
// port that spins on a dead device burns CPU while the event loop waits.
#pragma once

// CPU seconds the whole process (all its threads) has used so far.
double process_cpu_seconds();

// Runs the event loop for `ms` milliseconds and returns the CPU seconds the
// process used meanwhile.
double cpu_seconds_over_event_loop(int ms);

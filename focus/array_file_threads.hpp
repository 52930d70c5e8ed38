// How many threads the array file writer and reader put to work on a large
// array: on a busy machine a thread without a processor of its own holds up
// every thread that waits for it, and all threads then lose to one.
#pragma once

// OpenMP's thread count, less the threads of other processes running now:
// each thread finds a processor of its own. At least one.
int threads_with_a_processor_each();

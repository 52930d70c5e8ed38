// How many threads a run puts to work: on a busy machine a thread without a
// processor of its own holds up every thread that waits for it at a barrier,
// and all threads then lose to fewer. With four of eight cores kept busy by
// other processes, uniform_focus on a 61 x 61 x 121 grid with a 101 x 201
// pupil took 0.77 of one thread's time on 8 threads, and 0.59 with the
// threads cut to the idle processors; stored_focus_radiation 0.45 and 0.42.
#pragma once

// OpenMP's thread count (OMP_NUM_THREADS), less the threads of other
// processes running now: each thread finds a processor of its own. At least
// one.
int threads_with_a_processor_each();

// Makes that the thread count of the process's parallel regions from now on,
// and returns it.
int use_idle_processors();

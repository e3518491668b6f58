// Real-time scheduling for the threads that keep audio flowing.
#pragma once

#include <pthread.h>

// Asks for first-in-first-out real-time scheduling at a moderate priority.
// False when the system refuses (no privilege); the thread then runs on at
// normal priority.
bool audioRequestRealtime(pthread_t thread);

#pragma once
// A process-wide table of 40 worker threads addressed by slot number, used for the virtual I/O channel
// pumps. A thread is created suspended, started, asked to stop through a flag its body polls, waited
// for, and finally killed, which frees its slot. The table is used by one owning thread; each worker
// touches only its own stop flag.
//
// This host cannot terminate a thread from outside: threadKill on a thread that still runs sets its stop
// flag, detaches it and keeps its slot marked as taken until the thread has ended, so the slot is not
// handed out while the old body may still poll it. Every operation on that slot answers -1 (which a body
// polling threadStopRequested reads as a stop request).

using KivThreadFunction = void (*)(int slot, void* argument);

constexpr int kivThreadSlots = 40;

int threadCreate(KivThreadFunction function, void* argument);
int threadStart(int slot);
int threadIsFinished(int slot);
int threadStopRequested(int slot);
int threadRequestStop(int slot);
int threadWait(int slot, int timeoutMilliseconds);
int threadKill(int slot);
int threadSetPriority(int slot, int level);

// The scheduling niceness a priority level stands for: lowest, idle, below normal, normal, above
// normal, highest, time-critical.
enum class KivThreadPriority { Lowest, Idle, BelowNormal, Normal, AboveNormal, Highest, TimeCritical };
KivThreadPriority threadPriorityOfLevel(int level);
int threadNiceValue(KivThreadPriority priority);

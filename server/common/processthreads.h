#ifndef TALVORI_PROCESSTHREADS_H
#define TALVORI_PROCESSTHREADS_H

#include <QSet>
#include <QStringList>

// The threads of this process as the kernel lists them.
//
// QThread::wait() returns as soon as a thread's run() is over, but the thread then still runs the
// per-thread destructors of the libraries it used (the database client's, its TLS library's).
// If the process exits meanwhile, those libraries' exit-time clean-up frees the same per-thread
// state and the server dies with a double free on its way out. The idle-priority service threads
// make that likely on a busy machine: they may wait long for the CPU after their run() is over.
// So before it returns from main() the server waits for every thread it started to be gone from
// the kernel's list.
class ProcessThreads
{
public:
    // The ids of the threads running now.
    static QSet<qint64> ids();

    // Waits until no thread runs except those in kept, for timeoutMs at most; returns a
    // description ("id name") of each thread still running then.
    static QStringList awaitOnly(const QSet<qint64> &kept, int timeoutMs);
};

#endif

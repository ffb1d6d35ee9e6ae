#ifndef TALVORI_TRANSACTIONCACHE_H
#define TALVORI_TRANSACTIONCACHE_H

#include <QList>

#include <functional>

// The caches of the records (Flag, MimeType, Resource, Collection) are shared by every thread,
// while a thread's transaction sees rows that no other thread sees yet: rows it wrote, which a
// rollback takes back. So a record read inside a transaction goes into its cache only once the
// transaction commits, and an invalidation made inside one is made once more when it ends, since
// until then other threads may cache the row as it was last committed. Outside a transaction both
// happen at once.
//
// The data store says where its outermost transactions begin and end, as for TransactionFiles.
// Each thread has its own, like its data store.
class TransactionCache
{
public:
    static TransactionCache &current();

    void begin();
    void commit();
    void rollback();

    // Runs fill now outside a transaction, otherwise when the transaction commits.
    void whenCommitted(std::function<void()> fill);
    // Runs invalidate now and, inside a transaction, again when it ends, committed or not.
    void nowAndWhenEnded(std::function<void()> invalidate);

private:
    // Runs the invalidations, then the fills if the transaction committed, and forgets it.
    void end(bool committed);

    bool m_active = false;
    QList<std::function<void()>> m_invalidations;
    QList<std::function<void()>> m_fills;
};

#endif

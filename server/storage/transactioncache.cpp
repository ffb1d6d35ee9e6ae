#include "storage/transactioncache.h"

#include <utility>

TransactionCache &TransactionCache::current()
{
    thread_local TransactionCache cache;
    return cache;
}

void TransactionCache::begin()
{
    m_active = true;
    m_invalidations.clear();
    m_fills.clear();
}

void TransactionCache::commit()
{
    end(true);
}

void TransactionCache::rollback()
{
    end(false);
}

void TransactionCache::end(bool committed)
{
    // Taken first: what runs here may read records, which must not land in the ended transaction.
    const QList<std::function<void()>> invalidations = std::exchange(m_invalidations, {});
    const QList<std::function<void()>> fills = std::exchange(m_fills, {});
    m_active = false;
    // An invalidation first: a record that the transaction read before changing it stays out.
    for (const std::function<void()> &invalidate : invalidations)
        invalidate();
    if (committed) {
        for (const std::function<void()> &fill : fills)
            fill();
    }
}

void TransactionCache::whenCommitted(std::function<void()> fill)
{
    if (m_active)
        m_fills.append(std::move(fill));
    else
        fill();
}

void TransactionCache::nowAndWhenEnded(std::function<void()> invalidate)
{
    invalidate();
    if (m_active)
        m_invalidations.append(std::move(invalidate));
}

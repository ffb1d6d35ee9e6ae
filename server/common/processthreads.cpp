#include "processthreads.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QThread>

namespace
{
const QString TaskDirectory = QStringLiteral("/proc/self/task");

QString threadName(qint64 id)
{
    QFile comm(TaskDirectory + QLatin1Char('/') + QString::number(id) + QStringLiteral("/comm"));
    return comm.open(QIODevice::ReadOnly) ? QString::fromUtf8(comm.readAll().trimmed()) : QString();
}
} // namespace

QSet<qint64> ProcessThreads::ids()
{
    QSet<qint64> result;
    const QStringList entries = QDir(TaskDirectory).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString &entry : entries)
        result.insert(entry.toLongLong());
    return result;
}

QStringList ProcessThreads::awaitOnly(const QSet<qint64> &kept, int timeoutMs)
{
    const QDeadlineTimer deadline(timeoutMs);
    QSet<qint64> others = ids() - kept;
    while (!others.isEmpty() && !deadline.hasExpired()) {
        QThread::msleep(2);
        others = ids() - kept;
    }
    QStringList described;
    for (const qint64 id : std::as_const(others))
        described.append(QString::number(id) + QLatin1Char(' ') + threadName(id));
    return described;
}

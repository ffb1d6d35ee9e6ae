// The server's last wait at exit: a thread whose run() is over but which is still tearing down
// per-thread state (a library's thread-specific data) counts as running until it is gone.

#include "common/processthreads.h"

#include <QElapsedTimer>
#include <QTest>
#include <QThread>

#include <pthread.h>

namespace
{
// A thread-specific value whose destructor takes its time, as a library's per-thread clean-up may
// on a busy machine.
pthread_key_t slowKey;
constexpr int SlowTeardownMs = 300;

class SlowEndingThread : public QThread
{
protected:
    void run() override { pthread_setspecific(slowKey, this); }
};
} // namespace

class ProcessThreadsTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        QCOMPARE(pthread_key_create(&slowKey, [](void *) { QThread::msleep(SlowTeardownMs); }), 0);
    }

    void waitsForTheTeardownAfterRun()
    {
        const QSet<qint64> before = ProcessThreads::ids();
        QVERIFY(before.contains(qint64(gettid())));
        SlowEndingThread thread;
        QElapsedTimer timer;
        timer.start();
        thread.start();
        QVERIFY(thread.wait(5000));
        // QThread::wait() has returned, yet the thread is still there.
        QVERIFY(timer.elapsed() < SlowTeardownMs);
        QCOMPARE(ProcessThreads::ids().size(), before.size() + 1);

        const QStringList running = ProcessThreads::awaitOnly(before, 5000);
        QVERIFY2(running.isEmpty(), qPrintable(running.join(QLatin1String(", "))));
        QVERIFY(timer.elapsed() >= SlowTeardownMs - 10);
        QCOMPARE(ProcessThreads::ids(), before);
    }

    void namesWhatIsStillRunningAtTheTimeout()
    {
        const QSet<qint64> before = ProcessThreads::ids();
        SlowEndingThread thread;
        thread.setObjectName(QStringLiteral("SlowEnding"));
        thread.start();
        QVERIFY(thread.wait(5000));
        const QStringList running = ProcessThreads::awaitOnly(before, 10);
        QCOMPARE(running.size(), 1);
        QVERIFY2(running.first().endsWith(QLatin1String(" SlowEnding")), qPrintable(running.first()));
        QVERIFY(ProcessThreads::awaitOnly(before, 5000).isEmpty());
    }
};

QTEST_GUILESS_MAIN(ProcessThreadsTest)
#include "tst_processthreads.moc"

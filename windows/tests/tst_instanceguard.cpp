// SPDX-License-Identifier: MIT
// The single-instance marker: the named mutex "Malvorin".
#include "system/InstanceGuard.h"

#include <QCoreApplication>
#include <QProcess>
#include <QTest>

namespace
{

// Another program that holds a kernel object of that kind under the name "Malvorin".
class Holder
{
public:
    explicit Holder(const char *kind)
    {
        process_.start(QCoreApplication::applicationDirPath() + QStringLiteral("/hold.exe"),
                       {QLatin1String(kind), QStringLiteral("Malvorin")});
    }
    ~Holder()
    {
        process_.kill();
        process_.waitForFinished();
    }
    bool Started() { return process_.waitForStarted(); }
    void End()
    {
        process_.kill();
        process_.waitForFinished();
    }

private:
    QProcess process_;
};

} // namespace

class InstanceGuardTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void oneHolderAtATime()
    {
        {
            const TInstanceGuard first(QStringLiteral("Malvorin"));
            QVERIFY(first.Acquired());
            const TInstanceGuard second(QStringLiteral("Malvorin"));
            QVERIFY(!second.Acquired());
        }
        const TInstanceGuard afterwards(QStringLiteral("Malvorin"));
        QVERIFY(afterwards.Acquired());
    }

    // Held by another process, and free again once that process is ended outright.
    void releasedWhenTheHolderIsKilled()
    {
        Holder holder("mutex");
        QVERIFY(holder.Started());
        QTRY_VERIFY(!TInstanceGuard(QStringLiteral("Malvorin")).Acquired());
        holder.End();
        QVERIFY(TInstanceGuard(QStringLiteral("Malvorin")).Acquired());
    }

    // The name taken by a kernel object of another kind: the mutex cannot be made at all, and the
    // start is refused all the same.
    void nameHeldByAnotherKindOfObject()
    {
        Holder holder("event");
        QVERIFY(holder.Started());
        QTRY_VERIFY(!TInstanceGuard(QStringLiteral("Malvorin")).Acquired());
    }
};

QTEST_GUILESS_MAIN(InstanceGuardTest)
#include "tst_instanceguard.moc"

// Crash consistency under load: clients append items (1 KiB in the database, 64 KiB in files),
// replace their flags and their payload, move them between two collections of their own, copy and
// remove them while the server is killed with SIGKILL at random moments. After each restart every
// acknowledged change is there with its exact bytes: a moved item in its new collection with its
// state, a copy once in its collection with its source's payload and flags, a removed item gone
// with its payload file. A change that was in flight is there whole or not at all, no payload file
// lacks its row or its row its file, and the database's own integrity check passes.
// TALVORI_CRASH_KILLS sets the number of kills (3 unless set; by hand: TALVORI_CRASH_KILLS=50);
// TALVORI_TEST_BACKEND picks the database. The counts are printed at the end: kills; appends,
// flag stores, part stores, copies, moves and removes acknowledged (with how many of the removed
// items had their payload in a file), and those refused; changes in flight at a kill applied and
// not; payload files removed at start; losses, phantoms, orphans and missing files; integrity
// checks and failures.

#include "testclient.h"
#include "testserver.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QSqlError>
#include <QSqlQuery>
#include <QTest>
#include <QThread>

#include <atomic>
#include <optional>

namespace {

// TALVORI_CRASH_KILLS, 3 unless set.
int killCount()
{
    return qEnvironmentVariableIsSet("TALVORI_CRASH_KILLS") ? qEnvironmentVariableIntValue("TALVORI_CRASH_KILLS") : 3;
}

constexpr int Clients = 4;

struct ItemState {
    qint64 collection = -1;
    QByteArray payload;
    QByteArrayList flags; // sorted
    bool operator==(const ItemState &other) const = default;
};

// The value of the part name in an item's FETCH line: the bytes of its literal, which are a path
// where the server marks the part " [FILE] " (with a space of its own before the literal); nullopt
// when the line has no such part or it is NIL.
std::optional<QByteArray> partValue(const QByteArray &line, const QByteArray &name)
{
    qsizetype at = line.indexOf(' ' + name);
    if (at < 0)
        return std::nullopt;
    at += name.size() + 1;
    if (line.mid(at, 1) == "[") // a version
        at = line.indexOf(']', at) + 1;
    while (line.mid(at, 1) == " ")
        ++at;
    if (line.mid(at, 6) == "[FILE]")
        at += 6;
    while (line.mid(at, 1) == " ")
        ++at;
    if (line.mid(at, 2) == "\"\"")
        return QByteArray();
    if (line.mid(at, 1) != "{")
        return std::nullopt;
    const qsizetype start = line.indexOf("}\r\n", at);
    bool ok = false;
    const qsizetype size = line.mid(at + 1, start - at - 1).toLongLong(&ok);
    if (start < 0 || !ok || line.size() < start + 3 + size)
        return std::nullopt;
    return line.mid(start + 3, size);
}

// What one client knows: its acknowledged items, and the one change whose answer did not come.
struct ClientModel {
    qint64 collections[2] = {-1, -1}; // appends go to the first; moves and copies to the other one
    QHash<qint64, ItemState> items;
    enum class Pending { None, Append, Flags, Part, Move, Remove, Copy };
    Pending pending = Pending::None;
    qint64 pendingItem = -1; // the item changed, moved, removed or copied
    ItemState pendingState;  // the item's state once the change is applied; a copy's state
    QString pendingFile;     // the payload file of an item being removed
    // A copy whose answer came but whose id the client could not learn before the kill: it must be
    // there once.
    bool pendingAnswered = false;
    QSet<qint64> touched; // since the last check
    QSet<qint64> removed; // since the last check
    QStringList removedFiles; // payload files of the items removed since the last check

    qint64 otherCollection(qint64 collection) const
    {
        return collection == collections[0] ? collections[1] : collections[0];
    }
};

struct Counts {
    int kills = 0;
    int appends = 0;
    int flagStores = 0;
    int partStores = 0;
    int copies = 0;
    int moves = 0;
    int removes = 0;
    int removedFiles = 0;
    int refused = 0;
    int inFlightApplied = 0;
    int inFlightDropped = 0;
    int filesRemovedAtStart = 0;
    int losses = 0;
    int phantoms = 0;
    int orphans = 0;
    int missing = 0;
    int integrityChecks = 0;
    int integrityFailures = 0;
};

// One client's load on a thread of its own, until the server is gone.
class LoadClient : public QThread
{
public:
    LoadClient(int number, QString socketPath, ClientModel &model)
        : m_number(number)
        , m_socketPath(std::move(socketPath))
        , m_model(model)
    {
    }
    int appends = 0, flagStores = 0, partStores = 0, copies = 0, moves = 0, removes = 0, refused = 0;
    int removedFiles = 0; // removes of items whose payload was in a file
    // What the client sees at once: a copy that is not there once, a removed item's file left, an
    // item's file gone before its removal.
    int losses = 0, phantoms = 0, orphans = 0, missing = 0;

protected:
    void run() override
    {
        TestClient client;
        client.setTimeout(60000);
        if (!client.open(m_socketPath) || !client.login("res1"))
            return;
        QRandomGenerator random(QRandomGenerator::global()->generate());
        // A copy whose id is not learnt stops the load: the check after the restart finds it.
        while (client.socket()->state() == QLocalSocket::ConnectedState && !m_model.pendingAnswered) {
            const int choice = m_model.items.isEmpty() ? 0 : int(random.bounded(20));
            if (choice < 9)
                append(client, random);
            else if (choice < 13)
                storeFlags(client, random);
            else if (choice < 16)
                storePart(client, random);
            else if (choice < 18)
                move(client, random);
            else if (choice < 19)
                remove(client, random);
            else
                copy(client, random);
        }
    }

private:
    QByteArray payload(QRandomGenerator &random)
    {
        const int size = random.bounded(3) == 0 ? 64 * 1024 : 1024;
        QByteArray bytes = "client " + QByteArray::number(m_number) + " change " + QByteArray::number(++m_serial) + ' ';
        bytes.reserve(size);
        while (bytes.size() < size)
            bytes.append(char('a' + random.bounded(26)));
        return bytes;
    }
    qint64 anyItem(QRandomGenerator &random) const
    {
        auto it = m_model.items.cbegin();
        std::advance(it, random.bounded(int(m_model.items.size())));
        return it.key();
    }
    // Whether the answer came; a NO counts as refused and leaves the model as it was, which the
    // next check holds the item to.
    bool answered(TestClient &client, bool ok)
    {
        if (ok)
            return true;
        if (client.socket()->state() == QLocalSocket::ConnectedState) {
            ++refused;
            if (m_model.pending != ClientModel::Pending::None && m_model.pendingItem > 0)
                m_model.touched.insert(m_model.pendingItem);
            m_model.pending = ClientModel::Pending::None;
        }
        return false;
    }
    void expect(ClientModel::Pending change, qint64 item, const ItemState &state, const QString &file = QString())
    {
        m_model.pending = change;
        m_model.pendingItem = item;
        m_model.pendingState = state;
        m_model.pendingFile = file;
    }
    void acknowledge(qint64 item, int &counter)
    {
        m_model.items.insert(item, m_model.pendingState);
        m_model.touched.insert(item);
        m_model.pending = ClientModel::Pending::None;
        ++counter;
    }
    void append(TestClient &client, QRandomGenerator &random)
    {
        const QByteArray bytes = payload(random);
        expect(ClientModel::Pending::Append, -1, {m_model.collections[0], bytes, {}});
        const qint64 id = client.tvAppend(m_model.collections[0], "(PLD:RFC822 :" + QByteArray::number(bytes.size()) + ")", bytes);
        if (!answered(client, id > 0))
            return;
        acknowledge(id, appends);
    }
    void storeFlags(TestClient &client, QRandomGenerator &random)
    {
        const qint64 id = anyItem(random);
        ItemState state = m_model.items.value(id);
        // Always a different set, so that a store lost or applied in flight shows.
        QByteArrayList flags;
        do {
            flags.clear();
            for (const char *flag : {"$a", "$b", "$c"}) {
                if (random.bounded(2))
                    flags.append(flag);
            }
        } while (flags == state.flags);
        state.flags = flags;
        expect(ClientModel::Pending::Flags, id, state);
        const QByteArray command = "UID STORE " + QByteArray::number(id) + " (FLAGS (" + flags.join(' ') + "))";
        if (!answered(client, client.runOk(command)))
            return;
        acknowledge(id, flagStores);
    }
    void storePart(TestClient &client, QRandomGenerator &random)
    {
        const qint64 id = anyItem(random);
        const QByteArray bytes = payload(random);
        ItemState state = m_model.items.value(id);
        state.payload = bytes;
        expect(ClientModel::Pending::Part, id, state);
        const QByteArray tag = client.nextTag();
        const QList<QByteArray> answer
            = client.runLiteral(tag, "UID STORE " + QByteArray::number(id) + " (PLD:RFC822 ", bytes, ")");
        if (!answered(client, !answer.isEmpty() && answer.last().startsWith(tag + " OK")))
            return;
        acknowledge(id, partStores);
    }
    void move(TestClient &client, QRandomGenerator &random)
    {
        const qint64 id = anyItem(random);
        ItemState state = m_model.items.value(id);
        state.collection = m_model.otherCollection(state.collection);
        expect(ClientModel::Pending::Move, id, state);
        const QByteArray command = "UID MOVE " + QByteArray::number(id) + ' ' + QByteArray::number(state.collection);
        if (!answered(client, client.runOk(command)))
            return;
        acknowledge(id, moves);
    }
    void remove(TestClient &client, QRandomGenerator &random)
    {
        const qint64 id = anyItem(random);
        // Where the payload lives, to see its file go with the item.
        QList<QByteArray> lines;
        const QByteArray fetch = "UID FETCH " + QByteArray::number(id) + " EXTERNALPAYLOAD (PLD:RFC822)";
        if (!answered(client, client.runOk(fetch, &lines)))
            return;
        // A payload in the row comes as its bytes, one in a file as the file's path.
        const QByteArray &line = lines.first();
        const bool inFile = line.contains(" PLD:RFC822 [FILE] ");
        const QString file = inFile ? QFile::decodeName(partValue(line, "PLD:RFC822").value_or(QByteArray())) : QString();
        if (inFile && !QFileInfo::exists(file)) {
            ++missing;
            qWarning() << "client" << m_number << ": the payload file of item" << id << "is not there:" << line.left(300);
        }
        expect(ClientModel::Pending::Remove, id, m_model.items.value(id), file);
        if (!answered(client, client.runOk("UID REMOVE " + QByteArray::number(id))))
            return;
        // The file goes when the removal commits, before the answer.
        if (!file.isEmpty() && QFileInfo::exists(file)) {
            ++orphans;
            qWarning() << "client" << m_number << ": item" << id << "removed, its payload file is still there:" << file;
        }
        m_model.items.remove(id);
        m_model.touched.remove(id);
        m_model.removed.insert(id);
        if (!file.isEmpty()) {
            m_model.removedFiles.append(file);
            ++removedFiles;
        }
        m_model.pending = ClientModel::Pending::None;
        ++removes;
    }
    void copy(TestClient &client, QRandomGenerator &random)
    {
        const qint64 source = anyItem(random);
        ItemState state = m_model.items.value(source);
        state.collection = m_model.otherCollection(state.collection);
        expect(ClientModel::Pending::Copy, source, state);
        const QByteArray destination = QByteArray::number(state.collection);
        if (!answered(client, client.runOk("COPY " + QByteArray::number(source) + ' ' + destination)))
            return;
        ++copies;
        // The answer does not name the copy: it is the one item of the destination the model does
        // not know, since no one else works in this client's collections.
        m_model.pendingAnswered = true;
        QList<QByteArray> lines;
        if (!client.runOk("SELECT SILENT " + destination) || !client.runOk("FETCH 1:* (UID)", &lines))
            return;
        static const QRegularExpression uid(QStringLiteral("^\\* \\d+ FETCH \\(UID (\\d+) "));
        QList<qint64> fresh;
        for (const QByteArray &line : std::as_const(lines)) {
            const QRegularExpressionMatch match = uid.match(QString::fromLatin1(line));
            if (match.hasMatch() && !m_model.items.contains(match.captured(1).toLongLong()))
                fresh.append(match.captured(1).toLongLong());
        }
        if (fresh.size() == 1) {
            m_model.items.insert(fresh.first(), state);
            m_model.touched.insert(fresh.first());
        } else {
            ++(fresh.isEmpty() ? losses : phantoms);
            qWarning() << "client" << m_number << ": copy of item" << source << "made the items" << fresh;
        }
        m_model.pending = ClientModel::Pending::None;
        m_model.pendingAnswered = false;
    }

    const int m_number;
    const QString m_socketPath;
    ClientModel &m_model;
    int m_serial = 0;
};

} // namespace

class CrashConsistencyTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();
    void acknowledgedChangesSurviveKills();

private:
    bool restart();
    // The item as the server has it; nullopt when there is no such item.
    std::optional<ItemState> fetch(qint64 id);
    // Compares the server with the models after a restart and adopts what the in-flight changes did.
    void checkItems(bool everything);
    void checkFiles();
    void checkIntegrity();
    QStringList query(const QString &statement);

    TestServer m_server;
    TestClient m_client;
    QSqlDatabase m_database;
    ClientModel m_models[Clients];
    Counts m_counts;
};

void CrashConsistencyTest::initTestCase()
{
    TALVORI_VERIFY_STARTED(m_server, m_server.start({QStringLiteral("res1")}));
    QVERIFY(m_server.login(m_client, "res1"));
    for (int i = 0; i < Clients; ++i) {
        for (const QByteArray &suffix : {QByteArray(), QByteArrayLiteral(" archive")}) {
            const qint64 id
                = m_client.create("\"client" + QByteArray::number(i) + suffix + "\" 0 (MIMETYPE (message/rfc822))");
            QVERIFY(id > 0);
            m_models[i].collections[suffix.isEmpty() ? 0 : 1] = id;
        }
    }
    m_database = m_server.addDatabaseConnection(QStringLiteral("inspection"));
    QVERIFY2(m_database.open(), qPrintable(m_database.lastError().text()));
}

void CrashConsistencyTest::cleanupTestCase()
{
    m_database.close();
    m_client.disconnectFromServer();
    QCOMPARE(m_server.stop(), 0);
}

bool CrashConsistencyTest::restart()
{
    m_client.disconnectFromServer();
    if (!m_server.start({QStringLiteral("res1")})) {
        qWarning() << m_server.errorString();
        return false;
    }
    static const QRegularExpression removed(QStringLiteral("Removed (\\d+) payload files that no item part names"));
    const QRegularExpressionMatch match = removed.match(QString::fromUtf8(m_server.output()));
    if (match.hasMatch())
        m_counts.filesRemovedAtStart += match.captured(1).toInt();
    if (m_server.output().contains("Payload file missing"))
        ++m_counts.missing;
    return m_server.login(m_client, "res1");
}

std::optional<ItemState> CrashConsistencyTest::fetch(qint64 id)
{
    QList<QByteArray> lines;
    if (!m_client.runOk("UID FETCH " + QByteArray::number(id) + " (FLAGS PLD:RFC822)", &lines) || lines.size() < 2)
        return std::nullopt;
    const QByteArray &line = lines.first();
    ItemState state;
    const qsizetype collectionAt = line.indexOf(" COLLECTIONID ") + 14;
    state.collection = line.mid(collectionAt, line.indexOf(' ', collectionAt) - collectionAt).toLongLong();
    const qsizetype flagsAt = line.indexOf("FLAGS (");
    const qsizetype flagsEnd = line.indexOf(')', flagsAt);
    const QByteArray flags = line.mid(flagsAt + 7, flagsEnd - flagsAt - 7);
    state.flags = flags.isEmpty() ? QByteArrayList() : flags.split(' ');
    std::sort(state.flags.begin(), state.flags.end());
    // A missing or unreadable payload differs from every payload the clients write.
    state.payload = partValue(line, "PLD:RFC822").value_or(QByteArrayLiteral("<no payload>"));
    return state;
}

void CrashConsistencyTest::checkItems(bool everything)
{
    using Pending = ClientModel::Pending;
    const auto sorted = [](ItemState state) {
        std::sort(state.flags.begin(), state.flags.end());
        return state;
    };
    for (int i = 0; i < Clients; ++i) {
        ClientModel &model = m_models[i];
        QSet<qint64> onServer;
        for (const QString &id : query(QStringLiteral("SELECT id FROM PimItemTable WHERE collectionId IN (%1, %2)")
                                           .arg(model.collections[0])
                                           .arg(model.collections[1])))
            onServer.insert(id.toLongLong());

        // An append or copy whose answer did not come is there whole or not at all; a copy whose
        // answer came but not its id is there once.
        const bool adding = model.pending == Pending::Append || model.pending == Pending::Copy;
        const QSet<qint64> known(model.items.keyBegin(), model.items.keyEnd());
        for (const qint64 id : onServer - known) {
            const std::optional<ItemState> state = fetch(id);
            if (adding && model.pending != Pending::None && state && *state == sorted(model.pendingState)) {
                model.items.insert(id, *state);
                model.pending = Pending::None;
                if (!model.pendingAnswered)
                    ++m_counts.inFlightApplied;
            } else {
                ++m_counts.phantoms;
                qWarning() << "client" << i << ": item" << id
                           << (model.removed.contains(id) ? "is back after its removal"
                                                          : "was never acknowledged nor in flight");
            }
        }
        if (adding && model.pending != Pending::None) {
            if (model.pendingAnswered) {
                ++m_counts.losses;
                qWarning() << "client" << i << ": the acknowledged copy of item" << model.pendingItem << "is not there";
            } else {
                ++m_counts.inFlightDropped;
            }
            model.pending = Pending::None;
        }
        model.pendingAnswered = false;

        QSet<qint64> toCheck = everything ? known : model.touched;
        if (model.pending != Pending::None)
            toCheck.insert(model.pendingItem);
        for (const qint64 id : std::as_const(toCheck)) {
            const std::optional<ItemState> state = fetch(id);
            const ItemState expected = sorted(model.items.value(id));
            const ItemState inFlight = sorted(model.pendingState);
            const bool inFlightHere = id == model.pendingItem && model.pending != Pending::None;
            if (state && *state == expected) {
                if (inFlightHere && (model.pending == Pending::Remove || !(inFlight == expected)))
                    ++m_counts.inFlightDropped;
            } else if (!state && !onServer.contains(id) && inFlightHere && model.pending == Pending::Remove) {
                model.items.remove(id);
                model.removed.insert(id);
                if (!model.pendingFile.isEmpty())
                    model.removedFiles.append(model.pendingFile);
                ++m_counts.inFlightApplied;
            } else if (state && inFlightHere && *state == inFlight) {
                model.items.insert(id, inFlight);
                ++m_counts.inFlightApplied;
            } else {
                ++m_counts.losses;
                const auto describe = [](const ItemState &item) {
                    return QStringLiteral("collection %1, flags (%2), payload \"%3\" of %4 bytes")
                        .arg(item.collection)
                        .arg(QString::fromUtf8(item.flags.join(' ')), QString::fromUtf8(item.payload.left(24)))
                        .arg(item.payload.size());
                };
                qWarning().noquote() << "client" << i << ": item" << id << (state ? "changed" : "lost") << "; expected"
                                     << describe(expected) << (state ? "; found " + describe(*state) : QString());
            }
        }
        // A removed item's file goes with it; one a kill kept from going goes at the next start.
        for (const QString &file : std::as_const(model.removedFiles)) {
            if (QFileInfo::exists(file)) {
                ++m_counts.orphans;
                qWarning() << "client" << i << ": the payload file of a removed item is still there:" << file;
            }
        }
        model.pending = Pending::None;
        model.touched.clear();
        model.removed.clear();
        model.removedFiles.clear();
    }
}

void CrashConsistencyTest::checkFiles()
{
    const QString directory = m_server.environment().dataHome() + QLatin1String("/talvori/file_db_data");
    QSet<QString> named;
    for (const QString &path : query(QStringLiteral("SELECT data FROM PartTable WHERE external = TRUE"))) {
        named.insert(QFileInfo(path).fileName());
        if (!QFileInfo::exists(path)) {
            ++m_counts.missing;
            qWarning() << "payload file missing:" << path;
        }
    }
    for (const QString &file : QDir(directory).entryList(QDir::Files)) {
        if (!named.contains(file)) {
            ++m_counts.orphans;
            qWarning() << "payload file without its row:" << file;
        }
    }
}

QStringList CrashConsistencyTest::query(const QString &statement)
{
    QSqlQuery q(m_database);
    QStringList values;
    if (!q.exec(statement)) {
        qWarning() << statement << q.lastError().text();
        return {QStringLiteral("error")};
    }
    while (q.next())
        values.append(q.value(0).toString());
    return values;
}

void CrashConsistencyTest::checkIntegrity()
{
    ++m_counts.integrityChecks;
    QStringList problems;
    const QString driver = m_server.backend().driver();
    if (m_server.backend().isSqlite()) {
        const QStringList result = query(QStringLiteral("PRAGMA integrity_check"));
        if (result != QStringList{QStringLiteral("ok")})
            problems += result;
    } else if (driver == QLatin1String("QMYSQL")) {
        for (const QString &table : query(QStringLiteral("SHOW TABLES"))) {
            QSqlQuery q(m_database);
            if (!q.exec(QStringLiteral("CHECK TABLE ") + table))
                problems += table + QLatin1String(": ") + q.lastError().text();
            while (q.next()) {
                const QString type = q.value(2).toString();
                const QString text = q.value(3).toString();
                if (type == QLatin1String("status") && text != QLatin1String("OK"))
                    problems += table + QLatin1String(": ") + text;
                if (type == QLatin1String("error"))
                    problems += table + QLatin1String(": ") + text;
            }
        }
    } else {
        // Every B-tree index against its table (amcheck), where the account may install it.
        QSqlQuery q(m_database);
        if (q.exec(QStringLiteral("CREATE EXTENSION IF NOT EXISTS amcheck"))) {
            if (!q.exec(QStringLiteral("SELECT bt_index_check(c.oid, true) FROM pg_index i "
                                       "JOIN pg_class c ON c.oid = i.indexrelid JOIN pg_am a ON a.oid = c.relam "
                                       "JOIN pg_namespace n ON n.oid = c.relnamespace "
                                       "WHERE a.amname = 'btree' AND n.nspname = current_schema()")))
                problems += q.lastError().text();
        } else {
            static bool said = false;
            if (!std::exchange(said, true))
                qInfo() << "amcheck is not available, only the references are checked:" << q.lastError().text();
        }
    }
    // References the schema does not enforce on every backend.
    for (const QString &statement :
         {QStringLiteral("SELECT COUNT(*) FROM PartTable p LEFT JOIN PimItemTable i ON i.id = p.pimItemId WHERE i.id IS NULL"),
          QStringLiteral("SELECT COUNT(*) FROM PimItemFlagRelation r LEFT JOIN PimItemTable i ON i.id = r.PimItem_id "
                         "WHERE i.id IS NULL"),
          QStringLiteral("SELECT COUNT(*) FROM PimItemTable i LEFT JOIN PartTable p ON p.pimItemId = i.id "
                         "WHERE p.id IS NULL")}) {
        const QStringList count = query(statement);
        if (count != QStringList{QStringLiteral("0")})
            problems += statement + QLatin1String(": ") + count.join(QLatin1Char(' '));
    }
    if (!problems.isEmpty()) {
        ++m_counts.integrityFailures;
        qWarning() << "integrity:" << problems;
    }
}

void CrashConsistencyTest::acknowledgedChangesSurviveKills()
{
    const int kills = killCount();
    QElapsedTimer timer;
    timer.start();
    for (int round = 0; round < kills; ++round) {
        std::vector<std::unique_ptr<LoadClient>> clients;
        for (int i = 0; i < Clients; ++i) {
            clients.push_back(std::make_unique<LoadClient>(i, m_server.socketPath(), m_models[i]));
            clients.back()->start();
        }
        QTest::qSleep(200 + int(QRandomGenerator::global()->bounded(1300)));
        m_server.process().kill();
        QVERIFY(m_server.process().waitForFinished(10000));
        ++m_counts.kills;
        for (const auto &client : clients) {
            QVERIFY(client->wait(70000));
            m_counts.appends += client->appends;
            m_counts.flagStores += client->flagStores;
            m_counts.partStores += client->partStores;
            m_counts.copies += client->copies;
            m_counts.moves += client->moves;
            m_counts.removes += client->removes;
            m_counts.removedFiles += client->removedFiles;
            m_counts.refused += client->refused;
            m_counts.losses += client->losses;
            m_counts.phantoms += client->phantoms;
            m_counts.orphans += client->orphans;
            m_counts.missing += client->missing;
        }
        QVERIFY(restart());
        checkItems(false);
        checkFiles();
        checkIntegrity();
        QCOMPARE(m_counts.losses + m_counts.phantoms + m_counts.orphans + m_counts.missing + m_counts.integrityFailures, 0);
    }
    checkItems(true);
    qInfo().noquote() << QStringLiteral(
                             "%1: %2 kills in %3 s; acknowledged %4 appends, %5 flag stores, %6 part stores, "
                             "%7 copies, %8 moves, %9 removes (%10 of them with a payload file), %11 refused; "
                             "in flight at a kill: %12 applied, %13 not; payload files removed at start: %14; "
                             "losses %15, phantoms %16, orphans %17, missing %18; integrity %19 checks, %20 failed")
                             .arg(m_server.backend().driver())
                             .arg(m_counts.kills)
                             .arg(timer.elapsed() / 1000)
                             .arg(m_counts.appends)
                             .arg(m_counts.flagStores)
                             .arg(m_counts.partStores)
                             .arg(m_counts.copies)
                             .arg(m_counts.moves)
                             .arg(m_counts.removes)
                             .arg(m_counts.removedFiles)
                             .arg(m_counts.refused)
                             .arg(m_counts.inFlightApplied)
                             .arg(m_counts.inFlightDropped)
                             .arg(m_counts.filesRemovedAtStart)
                             .arg(m_counts.losses)
                             .arg(m_counts.phantoms)
                             .arg(m_counts.orphans)
                             .arg(m_counts.missing)
                             .arg(m_counts.integrityChecks)
                             .arg(m_counts.integrityFailures);
    QCOMPARE(m_counts.losses, 0);
    QCOMPARE(m_counts.phantoms, 0);
}

int main(int argc, char **argv)
{
    // A long run by hand outlasts QtTest's five minutes per test function: allow a minute a kill.
    if (!qEnvironmentVariableIsSet("QTEST_FUNCTION_TIMEOUT"))
        qputenv("QTEST_FUNCTION_TIMEOUT", QByteArray::number(qMax(5, killCount()) * 60000));
    QCoreApplication app(argc, argv);
    CrashConsistencyTest test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}
#include "tst_crashconsistency.moc"

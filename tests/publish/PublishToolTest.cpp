#include "MqttBroker.h"
#include "PublishTestSupport.h"
#include "TrendLogFixture.h"

#include "common/ReadingCatalogue.h"
#include "link/MeasurementStore.h"
#include "trend/ReadingLog.h"
#include "trend/Recorder.h"
#include "trend/TrendState.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <ctime>

#include <cmath>
#include <limits>

using mqtttest::MqttBroker;
using mqtttest::Subscriber;
using publishtest::arrivedInOrder;
using publishtest::PublisherRun;
using publishtest::ringRun;
using publishtest::snapshotRecords;
using trendtest::Row;
using trendtest::secondsApart;
using trendtest::TestLog;

namespace {

// Every moment in these tests is read in one fixed zone, eight hours east of UTC; the tool's
// processes inherit it.
[[maybe_unused]] const bool kFixedZone = [] {
    qputenv("TZ", "CST-8");
    tzset();
    return true;
}();

const QString kStation = QStringLiteral("hall-3");
const QString kSnapshotTopic = QStringLiteral("vx310/hall-3/snapshot");
const QString kStatusTopic = QStringLiteral("vx310/hall-3/status");
const QDateTime kStart(QDate(2026, 12, 8), QTime(23, 59, 0));

class PublishTool : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(log.created());
        ASSERT_TRUE(scratch.isValid());
        QDir().mkpath(brokerFolder());
    }

    [[nodiscard]] QString brokerFolder() const { return scratch.filePath(QStringLiteral("broker")); }
    [[nodiscard]] QString statePath() const { return scratch.filePath(QStringLiteral("state")); }

    /// The tool's arguments for the test's broker, log and state, then the extra ones.
    [[nodiscard]] QStringList arguments(const MqttBroker& broker, const QStringList& extra = {},
                                        const char* scheme = "mqtt") const {
        return QStringList{QStringLiteral("--broker"), broker.url(scheme),
                           QStringLiteral("--station"), kStation,
                           QStringLiteral("--log"), log.path(),
                           QStringLiteral("--state"), statePath()} +
               extra;
    }

    PublisherRun run(const QStringList& arguments) {
        return {scratch.filePath(QStringLiteral("errors-%1").arg(runs++)), arguments};
    }

    static bool hasStatus(const std::vector<Subscriber::Message>& messages, const char* status) {
        return !messages.empty() && std::any_of(messages.begin(), messages.end(), [&](const auto& m) {
            return m.topic == kStatusTopic && m.payload == status;
        });
    }

    TestLog log;
    QTemporaryDir scratch;
    int runs = 0;
};

using trend::kRingSize;

/// Every record of the ring, one second apart from kStart, in one statement.
QString fullRingSql() {
    const qint64 first = static_cast<qint64>(trendtest::dateOf(kStart)) * 86400 +
                         kStart.time().msecsSinceStartOfDay() / 1000;
    QStringList values;
    for (int k = 0; k < 26; ++k) {
        values << (k < 16 ? QStringLiteral("i + %1").arg(k) : QStringLiteral("0"));
    }
    return QStringLiteral("INSERT INTO pv_data WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT "
                          "i + 1 FROM n WHERE i < %1) SELECT i, (%2 + i - 1) / 86400, "
                          "((%2 + i - 1) % 86400) / 86400.0, %3 FROM n")
        .arg(kRingSize)
        .arg(first)
        .arg(values.join(u','));
}

Row rowWith(Row row, std::initializer_list<std::pair<int, float>> values) {
    for (const auto& [slot, value] : values) {
        row.values[static_cast<std::size_t>(slot)] = value;
    }
    return row;
}

TEST_F(PublishTool, ASeededLogArrivesCompleteInRecordOrderWithEveryValueAsStored) {
    // Across midnight, then the clock set back an hour: the order is the record order.
    std::vector<Row> rows = secondsApart(1, 150, kStart);
    for (const Row& row : secondsApart(151, 150, kStart.addSecs(-3600))) {
        rows.push_back(row);
    }
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    rows[0] = rowWith(rows[0], {{0, 385.2877F}, {1, 0.1F}, {2, 1e-5F}, {14, 123456.7F}});
    rows[1] = rowWith(rows[1], {{0, nan}, {3, inf}, {4, -inf}, {15, 3.4028235e38F}});
    ASSERT_TRUE(log.insert(rows));
    ASSERT_TRUE(log.setLastId(300));
    MqttBroker broker(brokerFolder());
    ASSERT_TRUE(broker.start());
    Subscriber subscriber(broker.port(), {QStringLiteral("vx310/#"),
                                          QStringLiteral("homeassistant/#")});
    ASSERT_TRUE(subscriber.waitSubscribed());

    PublisherRun first = run(arguments(broker, {QStringLiteral("--once"),
                                                QStringLiteral("--ha-discovery")}));
    ASSERT_TRUE(first.start());
    ASSERT_EQ(first.finish(), 0) << first.errors().toStdString();
    ASSERT_TRUE(subscriber.waitFor([](const auto& m) { return hasStatus(m, "offline"); }));

    const auto messages = subscriber.messages();
    EXPECT_TRUE(arrivedInOrder(snapshotRecords(messages, kSnapshotTopic), ringRun(1, 300), 1));
    std::vector<QJsonObject> payloads;
    QStringList discoveryTopics;
    for (const auto& message : messages) {
        const QJsonObject object = QJsonDocument::fromJson(message.payload).object();
        if (message.topic == kSnapshotTopic) {
            payloads.push_back(object);
        } else if (message.topic == u"vx310/hall-3/meta") {
            EXPECT_EQ(object.keys().size(), 16);
            EXPECT_EQ(object.value(u"PA").toString(), QStringLiteral("A相有功"));
            EXPECT_EQ(object.value(u"EP").toString(), QStringLiteral("三相电能"));
            EXPECT_TRUE(message.payload.startsWith(R"({"Uab": "Uab", "Ubc": "Ubc")"));
        } else if (message.topic.startsWith(u"homeassistant/")) {
            discoveryTopics << message.topic;
            EXPECT_EQ(object.value(u"state_topic").toString(), kSnapshotTopic);
            EXPECT_EQ(object.value(u"availability_topic").toString(), kStatusTopic);
            EXPECT_TRUE(object.value(u"value_template").toString().startsWith(u"{{ value_json."));
        }
    }
    EXPECT_EQ(discoveryTopics.size(), 16);
    EXPECT_TRUE(discoveryTopics.contains(QStringLiteral("homeassistant/sensor/hall-3_EP/config")));
    ASSERT_EQ(payloads.size(), rows.size());
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const QJsonObject& payload = payloads[i];
        const QDateTime at = i < 150 ? kStart.addSecs(static_cast<int>(i))
                                     : kStart.addSecs(-3600 + static_cast<int>(i) - 150);
        EXPECT_EQ(payload.value(u"time").toString(),
                  at.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss")) + QStringLiteral("+08:00"))
            << "record " << rows[i].id;
        for (const common::Reading& reading : common::kReadingCatalogue) {
            const float stored = rows[i].values[static_cast<std::size_t>(reading.slot)];
            const QJsonValue value = payload.value(QLatin1StringView(reading.key));
            if (std::isfinite(stored)) {
                EXPECT_EQ(static_cast<float>(value.toDouble()), stored)
                    << "record " << rows[i].id << " " << reading.key;
            } else {
                EXPECT_TRUE(value.isNull()) << "record " << rows[i].id << " " << reading.key;
            }
        }
    }
    const auto firstSnapshot = std::find_if(
        messages.begin(), messages.end(), [](const auto& m) { return m.topic == kSnapshotTopic; });
    ASSERT_NE(firstSnapshot, messages.end());
    EXPECT_TRUE(firstSnapshot->payload.startsWith(
        R"({"record": 1, "time": "2026-12-08T23:59:00+08:00", "Uab": 385.2877, "Ubc": 0.1, )"
        R"("Uca": 1e-05, "IA": 4, )"))
        << firstSnapshot->payload.toStdString();

    // A second run finds its position still in the ring and has nothing new to say.
    PublisherRun second = run(arguments(broker, {QStringLiteral("--once")}));
    ASSERT_TRUE(second.start());
    ASSERT_EQ(second.finish(), 0) << second.errors().toStdString();
    EXPECT_EQ(snapshotRecords(subscriber.messages(), kSnapshotTopic).size(), 300U);
    EXPECT_TRUE(second.errors().isEmpty()) << second.errors().toStdString();
}

TEST_F(PublishTool, AWrappedRingGoesFromItsOldestRoundAndALappedPositionSaysWhatWasLost) {
    ASSERT_TRUE(log.insert(secondsApart(65401, 100, kStart)));
    ASSERT_TRUE(log.insert(secondsApart(1, 50, kStart.addSecs(100))));
    ASSERT_TRUE(log.setLastId(50));
    MqttBroker broker(brokerFolder());
    ASSERT_TRUE(broker.start());
    Subscriber subscriber(broker.port(), {kSnapshotTopic});
    ASSERT_TRUE(subscriber.waitSubscribed());

    PublisherRun wrapped = run(arguments(broker, {QStringLiteral("--once")}));
    ASSERT_TRUE(wrapped.start());
    ASSERT_EQ(wrapped.finish(), 0) << wrapped.errors().toStdString();
    ASSERT_TRUE(subscriber.waitFor([](const auto& m) { return m.size() >= 150; }));
    EXPECT_TRUE(
        arrivedInOrder(snapshotRecords(subscriber.messages(), kSnapshotTopic), ringRun(65401, 150), 1));

    // The position names record 65450 of a moment the ring no longer holds there.
    QFile state(statePath());
    ASSERT_TRUE(state.open(QIODevice::WriteOnly));
    state.write("record=65450\ndate=46000\ntime=0.5\n");
    state.close();
    Subscriber again(broker.port(), {kSnapshotTopic});
    ASSERT_TRUE(again.waitSubscribed());
    PublisherRun lapped = run(arguments(broker, {QStringLiteral("--once")}));
    ASSERT_TRUE(lapped.start());
    ASSERT_EQ(lapped.finish(), 0) << lapped.errors().toStdString();
    EXPECT_TRUE(lapped.errors().contains(QStringLiteral("no longer holds record 65450")))
        << lapped.errors().toStdString();
    EXPECT_TRUE(lapped.errors().contains(QStringLiteral("snapshots lost")));
    EXPECT_EQ(lapped.errors().count(u'\n'), 1);
    ASSERT_TRUE(again.waitFor([](const auto& m) { return m.size() >= 150; }));
    EXPECT_TRUE(arrivedInOrder(snapshotRecords(again.messages(), kSnapshotTopic), ringRun(65401, 150), 1));
}

TEST_F(PublishTool, AMissingLogIsWaitedForAndFollowedOnceItAppears) {
    MqttBroker broker(brokerFolder());
    ASSERT_TRUE(broker.start());
    Subscriber subscriber(broker.port(), {kSnapshotTopic});
    ASSERT_TRUE(subscriber.waitSubscribed());
    ASSERT_TRUE(log.insert(secondsApart(1, 20, kStart)));
    ASSERT_TRUE(log.setLastId(20));
    const QString later = scratch.filePath(QStringLiteral("later.db"));
    QStringList args = arguments(broker);
    args[args.indexOf(log.path())] = later;

    PublisherRun publisher = run(args);
    ASSERT_TRUE(publisher.start());
    ASSERT_TRUE(publisher.waitForError(QStringLiteral("waiting for the reading log")))
        << publisher.errors().toStdString();
    EXPECT_TRUE(publisher.running());
    ASSERT_TRUE(QFile::link(log.path(), later));
    ASSERT_TRUE(subscriber.waitFor([](const auto& m) { return m.size() >= 20; }));
    EXPECT_TRUE(arrivedInOrder(snapshotRecords(subscriber.messages(), kSnapshotTopic), ringRun(1, 20), 1));
    EXPECT_EQ(publisher.terminate(), 0);
    EXPECT_EQ(publisher.errors().count(QStringLiteral("waiting for")), 1);
}

TEST_F(PublishTool, FollowsTheRecorderThroughABrokerThatHangsDiesAndComesBack) {
    ASSERT_TRUE(log.insert(secondsApart(1, 100, kStart)));
    ASSERT_TRUE(log.setLastId(100));
    MqttBroker broker(brokerFolder());
    ASSERT_TRUE(broker.start());
    Subscriber subscriber(broker.port(), {QStringLiteral("vx310/#")});
    ASSERT_TRUE(subscriber.waitSubscribed());
    PublisherRun publisher = run(arguments(broker));
    ASSERT_TRUE(publisher.start());
    ASSERT_TRUE(subscriber.waitFor([](const auto& m) {
        return snapshotRecords(m, kSnapshotTopic).size() >= 100;
    }));
    // The subscriber's session survives the crash; what the publisher sends from now on does not.
    ASSERT_TRUE(subscriber.sync());
    ASSERT_TRUE(broker.persist());

    trendtest::SteppedClock clock(kStart.addSecs(100));
    meterlink::SharedState state;
    trend::ReadingLog recorderLog(QStringLiteral("recorder"), log.path());
    ASSERT_TRUE(recorderLog.open());
    trend::Recorder recorder(recorderLog, state);
    int stored = 0;
    const auto recordFor = [&](int milliseconds) {
        QElapsedTimer since;
        since.start();
        while (since.elapsed() < milliseconds) {
            clock.advance(1);
            state.store.LiveVal.set(0, static_cast<float>(stored));
            const auto before = log.lastId();
            recorder.step();
            // The publisher's reads never hold the recording step up.
            stored += recorderLog.lastFault() == trend::LogFault::None && log.lastId() != before;
            QThread::msleep(15);
        }
    };
    recordFor(1000);
    broker.hang();
    recordFor(3000);
    broker.crash();
    ASSERT_TRUE(broker.start()) << broker.logText().toStdString();
    recordFor(1000);
    const int total = 100 + stored;
    EXPECT_EQ(log.lastId(), total);
    ASSERT_TRUE(subscriber.waitFor(
        [&](const auto& m) {
            const auto records = snapshotRecords(m, kSnapshotTopic);
            return !records.empty() && records.back() == total;
        },
        60000))
        << publisher.errors().toStdString();
    EXPECT_TRUE(arrivedInOrder(snapshotRecords(subscriber.messages(), kSnapshotTopic),
                               ringRun(1, total), 64));
    EXPECT_TRUE(publisher.errors().contains(QStringLiteral("lost the broker")))
        << publisher.errors().toStdString();
    EXPECT_EQ(publisher.terminate(), 0);
    EXPECT_TRUE(subscriber.waitFor([](const auto& m) { return hasStatus(m, "offline"); }));
}

TEST_F(PublishTool, KilledMidCatchUpAndStartedAgainItLosesNothing) {
    ASSERT_TRUE(log.exec(fullRingSql()));
    ASSERT_TRUE(log.setLastId(kRingSize));
    MqttBroker broker(brokerFolder());
    ASSERT_TRUE(broker.start());
    Subscriber subscriber(broker.port(), {QStringLiteral("vx310/#")});
    ASSERT_TRUE(subscriber.waitSubscribed());

    PublisherRun first = run(arguments(broker));
    ASSERT_TRUE(first.start());
    ASSERT_TRUE(subscriber.waitFor([](const auto& m) { return m.size() >= 1000; }));
    // Held mid-stream with messages in flight and snapshots read ahead, killed once it has
    // written its position again.
    broker.hang();
    const QDateTime hungAt = QDateTime::currentDateTime();
    mqtttest::waitUntil([&] { return QFileInfo(statePath()).lastModified() > hungAt; }, 5000);
    first.kill();
    broker.resume();
    // The broker says offline for it: the will.
    ASSERT_TRUE(subscriber.waitFor([](const auto& m) { return hasStatus(m, "offline"); }));

    PublisherRun second = run(arguments(broker));
    ASSERT_TRUE(second.start());
    ASSERT_TRUE(subscriber.waitFor(
        [](const auto& m) {
            const auto records = snapshotRecords(m, kSnapshotTopic);
            return !records.empty() && records.back() == kRingSize;
        },
        90000));
    EXPECT_TRUE(arrivedInOrder(snapshotRecords(subscriber.messages(), kSnapshotTopic),
                               ringRun(1, kRingSize), std::numeric_limits<int>::max()));
    EXPECT_EQ(second.terminate(), 0);
}

TEST_F(PublishTool, BadArgumentsGetOneLineAndStatusTwo) {
    const QString logPath = log.path();
    const struct {
        QStringList arguments;
        const char* says;
    } cases[] = {
        {{}, "--broker is required"},
        {{"--broker", "http://127.0.0.1"}, "is not mqtt://HOST[:PORT]"},
        {{"--broker", "mqtt://127.0.0.1:99999"}, "is not mqtt://HOST[:PORT]"},
        {{"--broker", "mqtt://user:secret@127.0.0.1"}, "must not carry a user or password"},
        {{"--broker", "mqtt://127.0.0.1", "--password", "secret"}, "never taken on the command"},
        {{"--broker", "mqtt://127.0.0.1", "--password=secret"}, "never taken on the command"},
        {{"--broker", "mqtt://127.0.0.1", "--station", "a/b"}, "--station 'a/b' must not"},
        {{"--broker", "mqtt://127.0.0.1", "--station", "a+"}, "--station 'a+' must not"},
        {{"--broker", "mqtt://127.0.0.1", "--station", ""}, "--station needs a value"},
        {{"--broker", "mqtt://127.0.0.1", "--topic-prefix", "p#"}, "--topic-prefix 'p#'"},
        {{"--broker", "mqtt://127.0.0.1", "--password-file", logPath}, "needs --username"},
        {{"--broker", "mqtt://127.0.0.1", "--cafile", logPath}, "need an mqtts:// broker"},
        {{"--broker", "mqtts://127.0.0.1", "--cert", logPath}, "--cert and --key go together"},
        {{"--broker", "mqtt://a", "--broker", "mqtt://b"}, "--broker given twice"},
        {{"--broker", "mqtt://127.0.0.1", "--colour"}, "Unknown option 'colour'"},
        {{"--broker", "mqtt://127.0.0.1", "stray"}, "unexpected argument 'stray'"},
        {{"--config", "/nonexistent/publish.conf"}, "cannot read the configuration"},
    };
    for (const auto& c : cases) {
        PublisherRun tool = run(c.arguments);
        ASSERT_TRUE(tool.start());
        EXPECT_EQ(tool.finish(10000), 2) << c.arguments.join(u' ').toStdString();
        const QString errors = tool.errors();
        EXPECT_TRUE(errors.contains(QLatin1StringView(c.says))) << errors.toStdString();
        EXPECT_EQ(errors.count(u'\n'), 1) << errors.toStdString();
        EXPECT_FALSE(errors.contains(u"secret")) << errors.toStdString();
    }

    // The configuration file: unknown keys, a password in it, a switch that is no switch.
    const struct {
        const char* text;
        const char* says;
    } configs[] = {
        {"broker = mqtt://127.0.0.1\nbrokr = x\n", "unknown key 'brokr'"},
        {"broker = mqtt://127.0.0.1\npassword = secret\n", "a password is never written there"},
        {"broker = mqtt://127.0.0.1\nonce = maybe\n", "--once 'maybe' is not true or false"},
    };
    const QString config = scratch.filePath(QStringLiteral("publish.conf"));
    for (const auto& c : configs) {
        QFile file(config);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(c.text);
        file.close();
        PublisherRun tool = run({QStringLiteral("--config"), config});
        ASSERT_TRUE(tool.start());
        EXPECT_EQ(tool.finish(10000), 2) << c.text;
        EXPECT_TRUE(tool.errors().contains(QLatin1StringView(c.says))) << tool.errors().toStdString();
        EXPECT_FALSE(tool.errors().contains(u"secret"));
    }
}

/// A CA, a server certificate for 127.0.0.1 signed by it, a CA that signed nothing, and the
/// broker's password file, all made for the run.
class PublishToolTls : public PublishTool {
  protected:
    void SetUp() override {
        PublishTool::SetUp();
        const auto file = [this](const char* name) { return scratch.filePath(QLatin1StringView(name)); };
        QString output;
        ASSERT_TRUE(mqtttest::makeTlsFiles(scratch.path(), &output)) << output.toStdString();
        ASSERT_TRUE(mqtttest::runCommand(
            "mosquitto_passwd", {"-c", "-b", file("passwd"), "station", "right-one"}, &output))
            << output.toStdString();
        for (const auto& [name, text] : {std::pair{"right", "right-one\n"},
                                         std::pair{"wrong", "wrong-one\n"}}) {
            QFile password(file(name));
            ASSERT_TRUE(password.open(QIODevice::WriteOnly));
            password.write(text);
        }
        broker.addListenerLines({"cafile " + file("ca.crt"), "certfile " + file("server.crt"),
                                 "keyfile " + file("server.key"),
                                 "password_file " + file("passwd"), "allow_anonymous false"});
        ASSERT_TRUE(broker.start()) << broker.logText().toStdString();
        ASSERT_TRUE(log.insert(secondsApart(1, 20, kStart)));
        ASSERT_TRUE(log.setLastId(20));
    }

    [[nodiscard]] QStringList login(const char* ca, const char* password) const {
        return arguments(broker,
                         {"--cafile", scratch.filePath(QLatin1StringView(ca)) + ".crt",
                          "--username", "station", "--password-file",
                          scratch.filePath(QLatin1StringView(password))},
                         "mqtts");
    }

    MqttBroker broker{brokerFolder()};
};

TEST_F(PublishToolTls, TheRightLoginPublishesAndAWrongOneOrAStrangeCaGetsItsReason) {
    Subscriber subscriber(broker.port(), {kSnapshotTopic},
                          {scratch.filePath(QStringLiteral("ca.crt")), QStringLiteral("station"),
                           QStringLiteral("right-one")});
    ASSERT_TRUE(subscriber.waitSubscribed());

    // A service keeps trying after a refused login, so it comes back once the broker is fixed.
    PublisherRun refused = run(login("ca", "wrong"));
    ASSERT_TRUE(refused.start());
    ASSERT_TRUE(refused.waitForError(QStringLiteral("refused the connection")))
        << refused.errors().toStdString();
    EXPECT_TRUE(refused.errors().contains(QStringLiteral("not authorised")) ||
                refused.errors().contains(QStringLiteral("bad user name or password")))
        << refused.errors().toStdString();
    EXPECT_TRUE(refused.running());
    EXPECT_EQ(refused.terminate(), 0);
    EXPECT_FALSE(refused.errors().contains(u"wrong-one"));

    PublisherRun stranger = run(login("other-ca", "right") << QStringLiteral("--once"));
    ASSERT_TRUE(stranger.start());
    EXPECT_EQ(stranger.finish(), 1);
    EXPECT_TRUE(stranger.errors().contains(QStringLiteral("TLS with the broker")))
        << stranger.errors().toStdString();
    EXPECT_TRUE(stranger.errors().contains(QStringLiteral("certificate verify failed")))
        << stranger.errors().toStdString();
    EXPECT_TRUE(subscriber.messages().empty());

    PublisherRun right = run(login("ca", "right") << QStringLiteral("--once"));
    ASSERT_TRUE(right.start());
    ASSERT_EQ(right.finish(), 0) << right.errors().toStdString();
    ASSERT_TRUE(subscriber.waitFor([](const auto& m) { return m.size() >= 20; }));
    EXPECT_TRUE(arrivedInOrder(snapshotRecords(subscriber.messages(), kSnapshotTopic), ringRun(1, 20), 1));
}

} // namespace

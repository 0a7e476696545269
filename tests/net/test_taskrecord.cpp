/*
 * Checks the record that travels with one network task, without opening a connection: defaults,
 * timing stamps, what a copy carries and which kind its body counts as. The timing part is a
 * QObject whose stamps are called by slot name through the meta-object system. The last test
 * covers the frame-rate gate, which keeps its state in the caller's variable and accepts a clock,
 * so the test sets the time exactly.
 */
#include "net/taskrecord.h"

#include <QJsonObject>
#include <QMetaObject>
#include <gtest/gtest.h>

TEST(TaskRecord, DefaultsAndTimingMap)
{
    const CTask_FormData t;
    EXPECT_EQ(t.method, "POST");
    EXPECT_TRUE(t.path.isEmpty() && t.taskId.isEmpty());
    EXPECT_EQ(t.sessionId, -1);
    EXPECT_TRUE(t.textFields.isEmpty() && t.body.isEmpty() && t.pictures.isEmpty() && t.byteParts.isEmpty());

    const QVariantMap m = t.timing.ToVariantMap();
    EXPECT_EQ(m.size(), 8);
    EXPECT_EQ(m.value("_tsk_url").toString(), "");
    EXPECT_EQ(m.value("_tsk_uuid").toString(), "");
    for (const char* k : {"_tsk_recvpacklength", "_tsk_create_timing", "_tsk_firstrecv_timing",
                          "_tsk_finishrecv_timing", "_tsk_finishact_timing", "_tsk_recv_times"})
        EXPECT_EQ(m.value(k).toLongLong(), -1) << k;
    EXPECT_EQ(m.value("_tsk_create_timing").userType(), QMetaType::LongLong);

    const TcpTsk_Info named("id-1");
    EXPECT_EQ(named.uuid, "id-1");
    EXPECT_GT(named.create_timing, 0);
    EXPECT_EQ(named.firstrecv_timing, -1);
}

TEST(TaskRecord, StampsByNameAsTheReactorCallsThem)
{
    TcpTsk_Info i;
    // invokeMethod looks the slot up by its text at run time and returns false when there is none,
    // so a renamed slot shows here and not at compile time.
    ASSERT_TRUE(QMetaObject::invokeMethod(&i, "tskup_recv_times", Qt::DirectConnection));
    EXPECT_EQ(i.recv_times, 0);  // before the first-receive stamp
    ASSERT_TRUE(QMetaObject::invokeMethod(&i, "tskup_firstrecv_timing", Qt::DirectConnection));
    EXPECT_EQ(i.recv_times, 1);
    EXPECT_GT(i.firstrecv_timing, 0);

    // The cases share one record, so their order counts: an empty list and the text "5" leave -1,
    // the number 5 is taken, and an invalid QVariant then leaves that 5 in place.
    struct Case { QVariantList params; int expect; } cases[] = {
        {{}, -1}, {{QStringLiteral("5")}, -1}, {{5}, 5}, {{QVariant()}, 5}};
    for (const auto& c : cases) {
        ASSERT_TRUE(QMetaObject::invokeMethod(&i, "tskup_chg_recvpacklength", Qt::DirectConnection,
                                              Q_ARG(QVariantList, c.params)));
        EXPECT_EQ(i.recvpacklength, c.expect);
    }
    ASSERT_TRUE(QMetaObject::invokeMethod(&i, "tskup_finishrecv_timing", Qt::DirectConnection));
    ASSERT_TRUE(QMetaObject::invokeMethod(&i, "tskup_finishact_timing", Qt::DirectConnection));
    EXPECT_GE(i.finishact_timing, i.finishrecv_timing);
}

TEST(TaskRecord, CopiesNeverTakeParentOrIdentity)
{
    QObject parent;
    TcpTsk_Info a("x");
    a.setParent(&parent);
    a.recv_times = 4;
    TcpTsk_Info b(a);
    EXPECT_EQ(b.parent(), nullptr);
    EXPECT_EQ(b.recv_times, 4);
    TcpTsk_Info c;
    // A name set beforehand shows whether assignment overwrites the target's own identity.
    c.setObjectName("target");
    c = a;
    EXPECT_EQ(c.parent(), nullptr);
    EXPECT_EQ(c.objectName(), "target");
    EXPECT_EQ(c.uuid, "x");
    a.setParent(nullptr);

    CTask_FormData t;
    t.taskId = "t";
    t.timing.recvpacklength = 9;
    SCI_ExecObj_Send s(t);
    EXPECT_EQ(s.socket, nullptr);
    EXPECT_EQ(s.taskId, "t");
    EXPECT_EQ(s.timing.recvpacklength, 9);
}

TEST(TaskRecord, BodyKindInRowOrder)
{
    CTask_FormData pic, both, bytes, json, text, none;
    pic.pictures.insert("a", cv::Mat(1, 1, CV_8UC1));
    both = pic;
    both.byteParts.insert("f", "x");
    bytes.byteParts.insert("f", "x");
    json.body.insert("body", QVariant::fromValue(QJsonObject{{"a", 1}}));
    text.body.insert("a", QStringLiteral("plain"));
    // Keys are sorted, so "a" comes before "b" and the JSON object here does not decide the kind.
    text.body.insert("b", QVariant::fromValue(QJsonObject()));
    EXPECT_EQ(BodyKind(pic), BodyKinds::Pictures);
    EXPECT_EQ(BodyKind(both), BodyKinds::Mixed);
    EXPECT_EQ(BodyKind(bytes), BodyKinds::Bytes);
    EXPECT_EQ(BodyKind(json), BodyKinds::Json);
    EXPECT_EQ(BodyKind(text), BodyKinds::Mixed);  // the first key holds a text
    EXPECT_EQ(BodyKind(none), BodyKinds::Json);
}

TEST(TaskRecord, FpsGateOpensOnlyAfterItsPeriod)
{
    qint64 now = 1000;
    const auto clock = [&] { return now; };
    // 20 a second make a period of 1000 / 20 = 50 ms, and the gate opens only after more than
    // that. A refusal leaves last as it was, so the wait does not start over.
    qint64 last = 950;  // exactly 50 ms ago
    EXPECT_FALSE(FpsGate(20, last, clock));
    EXPECT_EQ(last, 950);
    now = 1001;  // 51 ms
    EXPECT_TRUE(FpsGate(20, last, clock));
    EXPECT_EQ(last, 1001);
    qint64 wall = 0;
    EXPECT_TRUE(FpsGate(20, wall));
    EXPECT_GT(wall, 0);
}

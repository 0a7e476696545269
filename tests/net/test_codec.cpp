// The message format byte by byte, the framing of a byte stream, and decoding; no sockets here.
#include "tests/net/nettestutil.h"

#include <QBuffer>
#include <QJsonDocument>
#include <gtest/gtest.h>

namespace {
// Here the whole delimiter is this text: the writer puts no extra "--" before it, and the closing
// line is the same text again, not one with "--" at its end.
const QByteArray B = "------------------------tcpservreactor";

// The expected body of pictureTask, written out by hand so that it does not depend on the writer.
// Its parts take 128 bytes for the JSON, 213 for the picture's description, 152 for the pixels and
// 40 for the closing delimiter line, 533 in all. JSON keys stand in alphabetical order because
// QJsonObject keeps them sorted.
QByteArray pictureBodyGolden()
{
    QByteArray pixels;
    for (int i = 0; i < 24; ++i)
        pixels += char(i);
    return B + "\r\nContent-Disposition: form-data; name=\"body\"\r\nContent-Type: application/json\r\n\r\n"
               "{\"a\":1}\r\n" +
           B + "\r\nContent-Disposition: form-data; name=\"img-matinfo\"\r\nContent-Type: application/json\r\n\r\n"
               "{\"channels\":3,\"data_type\":\"data_type\",\"datakey\":\"img\",\"size_height\":2,\"size_width\":4}\r\n" +
           B + "\r\nContent-Disposition: form-data; name=\"img\"\r\nContent-Type: application/octet-stream\r\n\r\n" +
           pixels + "\r\n" + B + "\r\n";
}

CTask_FormData pictureTask(const QString& path)
{
    CTask_FormData t = request(path, "T9", obj("{\"a\":1}"));
    t.body.insert("note", QStringLiteral("text is not sent"));
    // 2 rows of 4 pixels with 3 channels make 24 bytes, 0 to 23, the same run that
    // pictureBodyGolden spells out.
    t.pictures.insert("img", countingPicture(2, 4, 3));
    return t;
}
}  // namespace

TEST(Writer, GoldenMessages)
{
    EXPECT_EQ(httpwire::jsonRequestBytes(request("/kivo2/camera/setparams", "T1", obj("{\"a\":1}"))),
              QByteArray("POST /kivo2/camera/setparams HTTP/1.1\r\nUser-Agent: T1\r\n"
                         "Content-Type: application/json\r\nContent-Length: 7\r\n\r\n{\"a\":1}"));
    // With nothing in the body a request still sends "{}", hence the length of 2, and an unset
    // task id leaves the User-Agent header in place without a value.
    CTask_FormData get;
    get.method = "GET";
    get.path = "/x";
    EXPECT_EQ(httpwire::jsonRequestBytes(get),
              QByteArray("GET /x HTTP/1.1\r\nUser-Agent: \r\nContent-Type: application/json\r\n"
                         "Content-Length: 2\r\n\r\n{}"));

    // A reply to which nothing was added has no "result" key at all; code and msg alone make the
    // 21 bytes.
    CTask_FormData empty;
    empty.taskId = "R";
    EXPECT_EQ(httpwire::jsonResponseBytes(empty, 0, "OK"),
              QByteArray("HTTP/1.1 200 OK\r\nUser-Agent: R\r\nContent-Type: application/json\r\n"
                         "Content-Length: 21\r\n\r\n{\"code\":0,\"msg\":\"OK\"}"));
    // "b" is given first but "a" goes out first, since the object sorts its keys. The result adds
    // 27 bytes to the 21 of the bare reply.
    EXPECT_EQ(httpwire::jsonResponseBytes(request("", "R", obj("{\"b\":[1,2],\"a\":1}")), 0, "OK"),
              QByteArray("HTTP/1.1 200 OK\r\nUser-Agent: R\r\nContent-Type: application/json\r\n"
                         "Content-Length: 48\r\n\r\n{\"code\":0,\"msg\":\"OK\",\"result\":{\"a\":1,\"b\":[1,2]}}"));

    const QByteArray body = pictureBodyGolden();
    ASSERT_EQ(body.size(), 533);
    // The path decides the start line: without one the message goes out as a 200 reply, with one
    // as a POST. Everything after the start line is the same in both.
    EXPECT_EQ(multipartBytes(pictureTask("")),
              "HTTP/1.1 200 OK\r\nUser-Agent: T9\r\nContent-Type: multipart/form-data;boundary=" + B +
                  "\r\nContent-Length: 533\r\n\r\n" + body);
    EXPECT_EQ(multipartBytes(pictureTask("/kivo2/camera/postpic")),
              "POST /kivo2/camera/postpic HTTP/1.1\r\nUser-Agent: T9\r\nContent-Type: multipart/form-data;boundary=" +
                  B + "\r\nContent-Length: 533\r\n\r\n" + body);
    EXPECT_EQ(httpwire::head("HTTP/1.1 200 OK", "F", "application/octet-stream", 3),
              QByteArray("HTTP/1.1 200 OK\r\nUser-Agent: F\r\nContent-Type: application/octet-stream\r\n"
                         "Content-Length: 3\r\n\r\n"));
}

// A region of a larger picture shares its storage, so its rows are not adjacent, yet the peer must
// receive them packed. A picture with 16-bit samples is left out whole, description included, and
// does not spoil the rest of the message.
TEST(Writer, PicturesWithRowGapsGoOutWithoutThemAndDeepOnesNotAtAll)
{
    const cv::Mat big = countingPicture(4, 8, 1);
    CTask_FormData t;
    t.pictures.insert("roi", big(cv::Rect(2, 1, 3, 2)));  // rows are 8 bytes apart in storage
    t.pictures.insert("wide", cv::Mat(2, 2, CV_16UC1, cv::Scalar(7)));
    const QList<QByteArray> chunks = httpwire::multipartChunks(t);
    ASSERT_EQ(chunks.size(), 4);  // one picture's three chunks and the final delimiter line
    // The region starts at column 2 of row 1, which is byte 1 * 8 + 2 = 10, and takes 3 bytes. Its
    // second row starts at 2 * 8 + 2 = 18. Bytes 13 to 17 lie between the two and must not appear.
    EXPECT_EQ(chunks.at(1), QByteArray("\x0a\x0b\x0c\x12\x13\x14", 6));
    const auto back = parseAll(multipartBytes(t));
    ASSERT_EQ(back.size(), 1);
    // A decoded picture is filed under the name of its description part, so "roi" comes back as
    // "roi-matinfo".
    EXPECT_EQ(back[0].pictures.keys(), QStringList{"roi-matinfo"});
}

// Sends each body kind through the writer or a hand-made head and back through the framer. What
// returns is not an exact copy: picture keys gain a suffix, spaces leave the task id, and entries
// that were never sent are missing.
TEST(Decode, RoundTripsOfEveryKind)
{
    const auto json = parseAll(httpwire::jsonRequestBytes(request("/p", "id 1", obj("{\"k\":\"v\",\"n\":[1]}"))));
    ASSERT_EQ(json.size(), 1);
    EXPECT_EQ(json[0].path, "/p");
    // The task id travels as the User-Agent, and the space inside it is lost on the way: "id 1"
    // arrives as "id1". An id that has to match later must therefore contain no spaces.
    EXPECT_EQ(json[0].taskId, "id1");
    // The session id is the number parseAll gives its framer; it is not part of the message.
    EXPECT_EQ(json[0].sessionId, 7);
    EXPECT_EQ(json[0].method, "POST");
    EXPECT_EQ(json[0].body.value("body").value<QJsonObject>(), obj("{\"k\":\"v\",\"n\":[1]}"));

    CTask_FormData t = pictureTask("");
    t.pictures.insert("rgba", countingPicture(3, 5, 4, 100));
    t.pictures.insert("gray", countingPicture(1, 1, 1, 9));
    const auto pics = parseAll(multipartBytes(t));
    ASSERT_EQ(pics.size(), 1);
    EXPECT_EQ(pics[0].path, "");
    EXPECT_EQ(pics[0].body.keys(), QStringList{"body"});  // no entry for the descriptions or the text
    EXPECT_EQ(pics[0].pictures.keys(), (QStringList{"gray-matinfo", "img-matinfo", "rgba-matinfo"}));
    for (const QString& k : t.pictures.keys()) {
        const cv::Mat& sent = t.pictures.value(k);
        const cv::Mat got = pics[0].pictures.value(k + "-matinfo");
        // Type and size are asserted first because cv::norm throws when the two pictures differ in
        // either.
        ASSERT_EQ(got.type(), sent.type()) << qPrintable(k);
        ASSERT_EQ(got.size(), sent.size());
        EXPECT_EQ(cv::norm(got, sent, cv::NORM_INF), 0) << qPrintable(k);
    }

    // Holds a NUL and a blank line, the very bytes that end a head. They must pass through
    // untouched, as only Content-Length decides where the body ends.
    const QByteArray file = QByteArray("\x00\x01\r\n\r\nzz", 8);
    const auto oct = parseAll(httpwire::head("HTTP/1.1 200 OK", "f", "application/octet-stream", file.size()) + file);
    ASSERT_EQ(oct.size(), 1);
    EXPECT_EQ(oct[0].byteParts.keys(), QStringList{""});
    EXPECT_EQ(oct[0].byteParts.value(""), file);
}

namespace {
// Each line in `headers` brings its own CR LF, so only the blank line that ends the head is added
// after them.
QByteArray msg(const QByteArray& start, const QByteArray& headers, const QByteArray& body)
{
    return start + "\r\n" + headers + "\r\n" + body;
}
// The 8 bytes are 7 of JSON and a line feed, which JSON allows as trailing space. The table and
// the split test put this message after others to show that the framer has found its place again.
const QByteArray kJsonReply = msg("HTTP/1.1 200 OK", "User-Agent: r1\r\nContent-Type: application/json\r\nContent-Length: 8\r\n",
                                  "{\"a\":2}\n");
}  // namespace

// Each row feeds one stream to the framer and tells apart two outcomes: framed, which `completed`
// counts, and decoded, which puts a task id in the list. A row with one id and a count of 2 had a
// message that was framed to its end and then dropped. The valid reply after most odd messages
// proves that the framer consumed exactly the right bytes. In the lower-case row the first message
// ends with no body, and its "{}" is skipped as junk.
TEST(Framing, Table)
{
    struct Case {
        const char* name;
        QByteArray bytes;
        QStringList expectIds;  // task ids of the accepted messages, in order
        int completed;          // messages framed, accepted or not
    } cases[] = {
        {"junk line before the start line", "garbage\r\n" + kJsonReply, {"r1"}, 1},
        {"HTTP/1.0 is not recognised", msg("HTTP/1.0 200 OK", "User-Agent: x\r\n", ""), {}, 0},
        {"block without any start line", "a\r\nb\r\n\r\n" + kJsonReply, {"r1"}, 1},
        {"start line needs a header after it", "GET /x HTTP/1.1\r\n\r\n" + kJsonReply, {"r1"}, 1},
        {"GET with a spaced user agent",
         msg("GET /x HTTP/1.1", "User-Agent: a b\r\n", ""), {"ab"}, 1},
        {"lower-case content-length is not seen: the body becomes junk before the next message",
         msg("HTTP/1.1 200 OK", "User-Agent: q\r\nContent-Type: application/json\r\ncontent-length: 4\r\n", "{}\r\n") +
             kJsonReply,
         {"r1"}, 2},
        {"negative Content-Length completes at once with an empty body",
         msg("GET /n HTTP/1.1", "User-Agent: n\r\nContent-Length: -5\r\n", "") + kJsonReply, {"n", "r1"}, 2},
        {"garbage Content-Length counts as 0",
         msg("PUT /g HTTP/1.1", "User-Agent: g\r\nContent-Length: 12x\r\n", "") + kJsonReply, {"g", "r1"}, 2},
        {"Content-Length with spaces around",
         msg("POST /s HTTP/1.1", "User-Agent: s\r\nContent-Type: application/json\r\nContent-Length:  2 \r\n", "{}"),
         {"s"}, 1},
        {"two messages in one read are both delivered", kJsonReply + kJsonReply, {"r1", "r1"}, 2},
        {"a reply without Content-Type is dropped",
         msg("HTTP/1.1 200 OK", "User-Agent: x\r\nContent-Length: 2\r\n", "{}") + kJsonReply, {"r1"}, 2},
        {"DELETE is dropped after its body",
         msg("DELETE /x HTTP/1.1", "User-Agent: d\r\nContent-Type: application/json\r\nContent-Length: 2\r\n", "{}") +
             kJsonReply,
         {"r1"}, 2},
        {"POST line of two tokens is dropped",
         msg("POST HTTP/1.1", "User-Agent: d\r\nContent-Type: application/json\r\nContent-Length: 2\r\n", "{}") +
             kJsonReply,
         {"r1"}, 2},
        {"status 404 is a reply too",
         msg("HTTP/1.1 404 Not Found", "User-Agent: nf\r\nContent-Type: application/json\r\nContent-Length: 2\r\n", "{}"),
         {"nf"}, 1},
        {"invalid JSON is dropped",
         msg("HTTP/1.1 200 OK", "User-Agent: x\r\nContent-Type: application/json\r\nContent-Length: 2\r\n", "{]") +
             kJsonReply,
         {"r1"}, 2},
        {"multipart type without = is dropped",
         msg("HTTP/1.1 200 OK", "User-Agent: x\r\nContent-Type: multipart/form-data\r\nContent-Length: 0\r\n", ""),
         {}, 1},
        {"a message short of its body waits", kJsonReply.left(kJsonReply.size() - 1), {}, 0},
    };
    for (const auto& c : cases) {
        // A new framer for each row, as leftover bytes of one case would otherwise run into the
        // next.
        HttpFramer framer(3);
        Collector col;
        framer.append(c.bytes);
        // A message that is dropped is no error for the stream: process still returns 0 and goes
        // on to the next one.
        EXPECT_EQ(framer.process(col), 0) << c.name;
        QStringList ids;
        for (const auto& r : col.accepted)
            ids << r.taskId;
        EXPECT_EQ(ids, c.expectIds) << c.name;
        EXPECT_EQ(col.completed, c.completed) << c.name;
    }
}

// TCP may cut a stream anywhere, so the same three messages have to come out whichever byte the
// first read ends on, be it inside a start line, a delimiter or the pixels.
TEST(Framing, EverySplitPointGivesTheSameMessages)
{
    CTask_FormData t = pictureTask("/kivo2/camera/postpic");
    const QByteArray stream = kJsonReply + multipartBytes(t) + kJsonReply;
    // Both ends are included, so the first or the second append may be empty; that must do no harm
    // either.
    for (int cut = 0; cut <= stream.size(); ++cut) {
        HttpFramer framer(1);
        Collector col;
        framer.append(stream.left(cut));
        ASSERT_EQ(framer.process(col), 0);
        framer.append(stream.mid(cut));
        ASSERT_EQ(framer.process(col), 0);
        // Asserted and not merely expected, because the next check indexes the second record.
        ASSERT_EQ(col.accepted.size(), 3) << "cut at " << cut;
        EXPECT_EQ(col.accepted[1].pictures.size(), 1) << "cut at " << cut;
        // Nothing may stay behind after the last message, or it would be read as the start of the
        // following one.
        EXPECT_EQ(framer.buffered(), 0);
        EXPECT_FALSE(framer.inMessage());
    }
    // Byte by byte: the points come in order, one "more" per read once the body has begun.
    HttpFramer framer(1);
    Collector col;
    for (char ch : kJsonReply) {
        framer.append(QByteArray(1, ch));
        framer.process(col);
    }
    // The byte that completes the head gives only "start". Each of the 8 body bytes then gives a
    // "more", and the last one gives "done" as well.
    EXPECT_EQ(col.points, (QStringList{"start", "more", "more", "more", "more", "more", "more", "more", "more", "done"}));
}

// The limits are 67108864 bytes (64 * 1024 * 1024) of body and kMaxHeaderBytes of head. A result
// of -1 means the stream cannot be followed any further, unlike a bad message, which is dropped
// with a result of 0.
TEST(Framing, PeersBeyondTheLimitsAreCutOff)
{
    int rc = 0;
    // One byte above the limit is refused on the head alone; only a single byte of the body has
    // been supplied.
    const QByteArray huge = msg("HTTP/1.1 200 OK", "User-Agent: h\r\nContent-Type: application/octet-stream\r\n"
                                                   "Content-Length: 67108865\r\n", "x");
    EXPECT_TRUE(parseAll(huge, &rc).isEmpty());
    EXPECT_EQ(rc, -1);
    const QByteArray max = msg("HTTP/1.1 200 OK", "User-Agent: h\r\nContent-Length: 67108864\r\n", "x");
    parseAll(max, &rc);
    EXPECT_EQ(rc, 0);  // exactly the limit is allowed, and waits for its body
    // There is no line end in these bytes, so no head can ever be completed. The framer must give
    // up instead of buffering without bound.
    parseAll(QByteArray(HttpFramer::kMaxHeaderBytes + 4, 'a'), &rc);
    EXPECT_EQ(rc, -1);
    parseAll(QByteArray(HttpFramer::kMaxHeaderBytes, 'a'), &rc);
    EXPECT_EQ(rc, 0);
    // The number is larger than 2147483647, the greatest 32-bit int, so it takes the path of an
    // unreadable length and not that of one over the limit.
    parseAll(msg("HTTP/1.1 200 OK", "User-Agent: h\r\nContent-Length: 99999999999\r\n", "x"), &rc);
    EXPECT_EQ(rc, 0);  // not a 32-bit number: counts as 0
    // A chunked body cannot be framed here: its chunks would pass for the next messages.
    EXPECT_TRUE(parseAll(msg("HTTP/1.1 200 OK", "User-Agent: h\r\nContent-Type: application/json\r\n"
                                                "Transfer-Encoding: chunked\r\n", "2\r\n{}\r\n0\r\n\r\n"), &rc)
                    .isEmpty());
    EXPECT_EQ(rc, -1);
}

namespace {
// `first` shifts all the pixel values, so that pictures of equal shape can be told apart and an
// overwritten one is noticed.
QByteArray pictureReply(int first)
{
    CTask_FormData t;
    t.taskId = QStringLiteral("r");
    t.pictures.insert("img", countingPicture(2, 4, 3, first));
    return multipartBytes(t);
}
// Takes the picture out and clears the collector. cv::Mat counts references to its pixels, and a
// record left in `accepted` would keep the block in use after the test has released its own copy.
// The count is expected and not asserted, since ASSERT_ macros cannot be used in a function that
// returns a value.
cv::Mat onlyPicture(Collector& c)
{
    EXPECT_EQ(c.accepted.size(), 1);
    const cv::Mat m = c.accepted.isEmpty() ? cv::Mat() : c.accepted.first().pictures.value("img-matinfo");
    c.accepted.clear();
    return m;
}
// Size and type come first: cv::norm throws on pictures that differ in them, and && stops before
// it is reached.
bool same(const cv::Mat& a, const cv::Mat& b)
{
    return a.size() == b.size() && a.type() == b.type() && cv::norm(a, b, cv::NORM_INF) == 0;
}
}  // namespace

// The framer may put a new picture into an earlier one's memory, but only when nobody holds that
// one any more. The test looks at both sides: pixels that are still held stay as they were, and a
// released block is used again.
TEST(Framing, PictureBlocksAreReusedOnlyOnceLetGo)
{
    HttpFramer framer(1);
    Collector c;
    framer.append(pictureReply(0));
    ASSERT_EQ(framer.process(c), 0);
    cv::Mat held = onlyPicture(c);
    ASSERT_TRUE(same(held, countingPicture(2, 4, 3, 0)));
    // Kept only to compare addresses. Once the picture is released, the pointer must not be read
    // through.
    const uchar* firstBlock = held.data;

    // Still held: the next picture must not land in its block.
    framer.append(pictureReply(50));
    ASSERT_EQ(framer.process(c), 0);
    cv::Mat second = onlyPicture(c);
    EXPECT_TRUE(same(held, countingPicture(2, 4, 3, 0)));
    EXPECT_TRUE(same(second, countingPicture(2, 4, 3, 50)));
    EXPECT_NE(second.data, firstBlock);

    // Let go: the block of the last message takes the next one.
    const uchar* secondBlock = second.data;
    held.release();
    // Both pictures are free now, yet it is the more recent block that is expected back, not the
    // first one.
    second.release();
    framer.append(pictureReply(7));
    ASSERT_EQ(framer.process(c), 0);
    const cv::Mat third = onlyPicture(c);
    EXPECT_TRUE(same(third, countingPicture(2, 4, 3, 7)));
    EXPECT_EQ(third.data, secondBlock);
}

// Once a head has been processed, the rest of the body can go from the device to the framer
// through readBody, without append. The head and the first 10 body bytes arrive the usual way
// here, and readBody must continue exactly behind them.
TEST(Framing, BodyReadStraightFromTheDevice)
{
    const QByteArray bytes = pictureReply(3);
    // The 4 steps over the blank line, so headEnd is the index of the first body byte.
    const int headEnd = bytes.indexOf("\r\n\r\n") + 4;
    HttpFramer framer(1);
    Collector c;
    framer.append(bytes.left(headEnd + 10));
    ASSERT_EQ(framer.process(c), 0);
    QBuffer rest;
    rest.setData(bytes.mid(headEnd + 10));
    ASSERT_TRUE(rest.open(QIODevice::ReadOnly));
    EXPECT_EQ(framer.readBody(rest, c), bytes.size() - headEnd - 10);
    EXPECT_EQ(framer.readBody(rest, c), 0);  // nothing left to read
    ASSERT_EQ(framer.process(c), 0);
    // The body came in two stretches, but the listener hears a single "more" for them.
    EXPECT_EQ(c.points, (QStringList{"start", "more", "done"}));
    EXPECT_TRUE(same(onlyPicture(c), countingPicture(2, 4, 3, 3)));
    // Not inside a body: the framer reads nothing itself.
    QBuffer more;
    more.setData(bytes);
    ASSERT_TRUE(more.open(QIODevice::ReadOnly));
    EXPECT_EQ(framer.readBody(more, c), 0);
}

namespace {
// One part in the writer's own layout. An empty `type` leaves the Content-Type line out
// altogether. The closing delimiter is not added, so the caller appends B after the last part.
QByteArray part(const QByteArray& name, const QByteArray& type, const QByteArray& content)
{
    QByteArray p = B + "\r\nContent-Disposition: form-data; name=\"" + name + "\"\r\n";
    if (!type.isEmpty())
        p += "Content-Type: " + type + "\r\n";
    return p + "\r\n" + content + "\r\n";
}
// The description always points to a part called "px", so a test must supply one under that name
// to get a picture. `fields` is pasted in as it is and must not end in a comma.
QByteArray desc(const char* fields)
{
    return QByteArray("{\"data_type\":\"u8\",\"datakey\":\"px\",") + fields + "}";
}
// Calls the multipart parser directly, without head or framer. It is expected to return true even
// when it leaves out parts, so the tests judge by what is in the record.
CTask_FormData decodeMultipart(const QByteArray& body)
{
    CTask_FormData t;
    EXPECT_TRUE(SCI_ExecObj_Recv::ParseMultipartBody(B, body, t));
    return t;
}
}  // namespace

// The sizes come from the peer, while the pixels are the bytes that really arrived. A picture is
// made only if the sizes are positive whole numbers, the channels are 1 to 4 and the product
// equals the part's length. Several rows multiply to 24 and must fail all the same: -4 * -2 * 3,
// and 6 channels of 2 * 2. Width 4.5 would reach 24 too if it were cut down to 4.
TEST(Decode, PictureDescriptionsFromThePeerAreCheckedBeforeUse)
{
    // 24 bytes can be split in many ways, so the valid rows cover each channel count from 1 to 4
    // with the same data.
    const QByteArray px24(24, '\x05');
    struct Case {
        const char* name;
        QByteArray description;
        int pixelBytes;
        // -1 is free as a marker because CV_8UC1 is itself 0.
        int expectType;  // -1: no picture
    } cases[] = {
        {"4x2x3", desc("\"channels\":3,\"size_width\":4,\"size_height\":2"), 24, CV_8UC3},
        {"4x3x2", desc("\"channels\":2,\"size_width\":4,\"size_height\":3"), 24, CV_8UC2},
        {"3x2x4", desc("\"channels\":4,\"size_width\":3,\"size_height\":2"), 24, CV_8UC4},
        {"24x1x1", desc("\"channels\":1,\"size_width\":24,\"size_height\":1"), 24, CV_8UC1},
        {"size mismatch", desc("\"channels\":3,\"size_width\":4,\"size_height\":2"), 23, -1},
        {"negative sizes whose product matches", desc("\"channels\":3,\"size_width\":-4,\"size_height\":-2"), 24, -1},
        {"int product overflowing to the part length",
         desc("\"channels\":1,\"size_width\":65536,\"size_height\":65536"), 24, -1},
        {"64-bit product overflow", desc("\"channels\":4,\"size_width\":4294967296,\"size_height\":4294967296"), 24, -1},
        {"six channels", desc("\"channels\":6,\"size_width\":2,\"size_height\":2"), 24, -1},
        {"zero channels", desc("\"channels\":0,\"size_width\":4,\"size_height\":2"), 24, -1},
        {"fractional width", desc("\"channels\":3,\"size_width\":4.5,\"size_height\":2"), 24, -1},
        {"text sizes", desc("\"channels\":\"3\",\"size_width\":4,\"size_height\":2"), 24, -1},
        {"missing datakey part", "{\"data_type\":1,\"datakey\":\"nope\",\"channels\":3,\"size_width\":4,\"size_height\":2}",
         24, -1},
    };
    for (const auto& c : cases) {
        // The delimiter at the end is needed: a part with none after it is not taken.
        const QByteArray body = part("pic-matinfo", "application/json", c.description) +
                                part("px", "application/octet-stream", px24.left(c.pixelBytes)) + B + "\r\n";
        const CTask_FormData t = decodeMultipart(body);
        EXPECT_TRUE(t.body.isEmpty()) << c.name;  // a description never lands in the body
        if (c.expectType < 0) {
            EXPECT_TRUE(t.pictures.isEmpty()) << c.name;
            continue;
        }
        // The key is the name of the description part. The datakey "px" only serves to find the
        // bytes.
        ASSERT_EQ(t.pictures.keys(), QStringList{"pic-matinfo"}) << c.name;
        const cv::Mat m = t.pictures.value("pic-matinfo");
        EXPECT_EQ(m.type(), c.expectType) << c.name;
        EXPECT_EQ(m.total() * m.elemSize(), 24u) << c.name;
        EXPECT_TRUE(m.isContinuous());
    }
}

// To count as a picture description a JSON part needs both a name ending in "-matinfo" and a
// data_type. "desc" lacks the first and "odd-matinfo" the second, so both stay ordinary body
// entries. Invalid JSON, a part without a name, and bytes that no description refers to are
// dropped without failing the message.
TEST(Decode, MultipartPartsByKind)
{
    const QByteArray body = part("plain", "application/json", "{\"a\":1}") +
                            part("odd-matinfo", "application/json", "{\"channels\":1}") +  // no data_type
                            part("desc", "application/json", desc("\"channels\":1,\"size_width\":1,\"size_height\":1")) +
                            part("bad", "application/json", "{nope") + part("txt", "", QByteArray("hi\0there", 8)) +
                            part("typed", "text/plain", "t") + part("arr", "application/json", "[1]") +
                            B + "\r\nContent-Disposition: form-data\r\n\r\nno name\r\n" +
                            part("lone", "application/octet-stream", "x") + part("later", "application/json", "{}");
    const CTask_FormData t = decodeMultipart(body);  // "later" has no delimiter after it
    EXPECT_EQ(t.body.keys(), (QStringList{"arr", "desc", "odd-matinfo", "plain", "txt", "typed"}));
    // Text parts end at the first NUL, so 8 bytes come out as "hi".
    EXPECT_EQ(t.body.value("txt").toString(), "hi");
    EXPECT_EQ(t.body.value("typed").toString(), "t");
    // An array is valid JSON and keeps its entry, but the stored value is an object, so the [1] is
    // lost.
    EXPECT_EQ(t.body.value("arr").value<QJsonObject>(), QJsonObject());
    EXPECT_EQ(t.body.value("desc").value<QJsonObject>().value("datakey").toString(), "px");
    EXPECT_TRUE(t.pictures.isEmpty());
    EXPECT_TRUE(t.byteParts.isEmpty());

    // Delimited the general HTTP way: JSON parts keep a trailing CR LF, pixel parts grow by two.
    const QByteArray general = "--" + B + "\r\nContent-Disposition: form-data; name=\"j\"\r\n"
                               "Content-Type: application/json\r\n\r\n{\"a\":1}\r\n--" + B +
                               "\r\nContent-Disposition: form-data; name=\"p-matinfo\"\r\nContent-Type: application/json\r\n\r\n" +
                               desc("\"channels\":1,\"size_width\":1,\"size_height\":1") + "\r\n--" + B +
                               "\r\nContent-Disposition: form-data; name=\"px\"\r\nContent-Type: application/octet-stream\r\n\r\nZ\r\n--" +
                               B + "--\r\n";
    const CTask_FormData g = decodeMultipart(general);
    EXPECT_EQ(g.body.keys(), QStringList{"j"});
    // The pixel part reads as "Z" with CR LF, 3 bytes against the 1 * 1 * 1 described, so no
    // picture is made. Its description is used up nevertheless and does not fall back into the
    // body.
    EXPECT_TRUE(g.pictures.isEmpty());
}

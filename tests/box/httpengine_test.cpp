#include "box/httpengine.h"

#include "support/rawhttpserver.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <thread>

namespace {

using Mode = RawHttpServer::Mode;
constexpr qint64 kHangGuardMs = 10000;
const QByteArray kTimeoutBytes("[error 100: tiehttp timeout expired]");

struct SplitCase {
    const char* in;
    const char* url;
    const char* user;
    const char* password;
};
class SplitUrlTest : public ::testing::TestWithParam<SplitCase> {};

// The first line of a recorded request.
QByteArray requestLine(const QByteArray& request) {
    return request.left(request.indexOf("\r\n"));
}

// The value of a header of a recorded request, empty when absent.
QByteArray headerValue(const QByteArray& request, const QByteArray& name) {
    const QByteArray headEnd = request.left(request.indexOf("\r\n\r\n"));
    for (const QByteArray& line : headEnd.split('\n')) {
        if (line.toLower().startsWith(name.toLower() + ':'))
            return line.mid(name.size() + 1).trimmed();
    }
    return {};
}

bool hasHeader(const QByteArray& request, const QByteArray& name) {
    const QByteArray headEnd = request.left(request.indexOf("\r\n\r\n"));
    for (const QByteArray& line : headEnd.split('\n')) {
        if (line.toLower().startsWith(name.toLower() + ':'))
            return true;
    }
    return false;
}

QByteArray requestBody(const QByteArray& request) {
    return request.mid(request.indexOf("\r\n\r\n") + 4);
}

} // namespace

// URLs get a default scheme and lose %xx escapes and credentials; "+" in the query goes as "%2B";
// what curl would refuse reaches it escaped.
TEST_P(SplitUrlTest, Normalises) {
    const SplitCase& c = GetParam();
    const SplitUrl s = splitUrl(QString::fromUtf8(c.in));
    ASSERT_TRUE(s.valid) << c.in;
    EXPECT_EQ(s.url, QByteArray(c.url)) << c.in;
    EXPECT_EQ(s.user, QString::fromUtf8(c.user)) << c.in;
    EXPECT_EQ(s.password, QString::fromUtf8(c.password)) << c.in;
}
INSTANTIATE_TEST_SUITE_P(
    Urls, SplitUrlTest,
    ::testing::Values(SplitCase{"10.0.0.1/control/zapto", "http://10.0.0.1/control/zapto", "", ""},
                      SplitCase{"box", "http://box/", "", ""}, SplitCase{"HTTP://Box/x", "http://box/x", "", ""},
                      SplitCase{"http://10.0.0.1:80", "http://10.0.0.1:80/", "", ""},
                      SplitCase{"https://box/a", "https://box/a", "", ""},
                      SplitCase{"http://root:dbox@box:8080/control/info", "http://box:8080/control/info", "root",
                                "dbox"},
                      SplitCase{"http://us%40er:p%3Ass@box/", "http://box/", "us@er", "p:ss"},
                      SplitCase{"http://onlyuser@box/", "http://box/", "onlyuser", ""},
                      SplitCase{"http://box/control/message?nmsg=Quoxel is active!",
                                "http://box/control/message?nmsg=Quoxel%20is%20active!", "", ""},
                      SplitCase{"http://box/control/exec?api udp_stream start 1.2.3.4 31330 0x00ff",
                                "http://box/control/exec?api%20udp_stream%20start%201.2.3.4%2031330%200x00ff", "", ""},
                      SplitCase{"http://box/a?x=1+2", "http://box/a?x=1%2B2", "", ""},
                      SplitCase{"http://box/a?x=1%2B2", "http://box/a?x=1%2B2", "", ""},
                      SplitCase{"http://box/a%20b?n=%41", "http://box/a%20b?n=A", "", ""},
                      SplitCase{"http://box/a%3Fb", "http://box/a%3Fb", "", ""},
                      SplitCase{"http://box/?m=R%2526B%2523%2525", "http://box/?m=R%26B%23%25", "", ""},
                      SplitCase{"http://box/?m=\xc3\xa4", "http://box/?m=%C3%A4", "", ""},
                      SplitCase{"http://box/?m=a\r\nX: y", "http://box/?m=a%0D%0AX:%20y", "", ""},
                      SplitCase{"http://[::1]:81/x", "http://[::1]:81/x", "", ""}));

// Unknown schemes, missing hosts, bad ports and blanks in the host are refused with the codes
// the request reports.
TEST(SplitUrl, RefusesBadUrls) {
    EXPECT_EQ(splitUrl(QStringLiteral("file:///etc/passwd")).errorCode, 12006);
    EXPECT_EQ(splitUrl(QStringLiteral("gopher://x/")).errorCode, 12006);
    for (const char* bad :
         {"http:///nohost", "http://a b/", "http://box:0/", "http://box:70000/", "http://box:x/", "http://box:/", ""}) {
        const SplitUrl s = splitUrl(QString::fromLatin1(bad));
        EXPECT_FALSE(s.valid) << bad;
        EXPECT_EQ(s.errorCode, 12005) << bad;
    }
}

// A URL that cannot be split fails at once with the invalid-URL text; an empty one with the
// no-url text. Nothing is sent.
TEST(HttpEngine, InvalidUrlFailsAtOnce) {
    TIEHTTP http;
    EXPECT_FALSE(http.ExecuteURL(QStringLiteral("gopher://x/")));
    EXPECT_EQ(http.ErrorText, QStringLiteral("TIE: Invalid URL. Error - 12006 = "));
    EXPECT_EQ(http.LastError, 12006);
    EXPECT_TRUE(http.Response().isEmpty());
    EXPECT_FALSE(http.ExecuteURL(QString()));
    EXPECT_EQ(http.ErrorText, QStringLiteral("TIEHTTP: no url in execute method"));
    http.RequestMethod = QStringLiteral("PUT");
    EXPECT_FALSE(http.ExecuteURL(QStringLiteral("http://127.0.43.250/")));
    EXPECT_EQ(http.ErrorText, QStringLiteral("Unsupported method. Allowed methods: GET, POST"));
    EXPECT_FALSE(http.Busy());
}

// Base64 for multipart streams: standard alphabet, "=" padding, a carriage return after every
// 64th character.
TEST(HttpEngine, MultipartBase64) {
    EXPECT_EQ(multipartBase64("ab"), QByteArray("YWI="));
    const QByteArray in(48, '\xff'); // exactly 64 characters of output
    EXPECT_EQ(multipartBase64(in), QByteArray(64, '/') + '\r');
    const QByteArray longer = multipartBase64(QByteArray(100, 'x'));
    EXPECT_EQ(longer.indexOf('\r'), 64);
    EXPECT_EQ(QByteArray::fromBase64(QByteArray(longer).replace('\r', "")), QByteArray(100, 'x'));
}

// A deflate bomb stops at the cap with the first bytes kept; broken and truncated streams are
// refused and leave the output alone.
TEST(HttpEngine, InflateCappedAndChecked) {
    const QByteArray zeros(4 * 1024 * 1024, '\0');
    const QByteArray packed = RawHttpServer::zlibCompress(zeros);
    QByteArray out = "untouched";
    EXPECT_EQ(inflateCapped(packed, InflateFormat::Zlib, 1024 * 1024, &out), InflateResult::Cut);
    EXPECT_EQ(out.size(), 1024 * 1024);
    EXPECT_EQ(inflateCapped(packed, InflateFormat::Zlib, 8 * 1024 * 1024, &out), InflateResult::Ok);
    EXPECT_EQ(out, zeros);
    out = "untouched";
    EXPECT_EQ(inflateCapped(packed.left(packed.size() / 2), InflateFormat::Zlib, 8 << 20, &out), InflateResult::Broken);
    EXPECT_EQ(inflateCapped(QByteArray("garbage"), InflateFormat::Zlib, 100, &out), InflateResult::Broken);
    EXPECT_EQ(out, QByteArray("untouched"));
    EXPECT_EQ(inflateCapped(RawHttpServer::gzipCompress("hi"), InflateFormat::Gzip, 100, &out), InflateResult::Ok);
    EXPECT_EQ(out, QByteArray("hi"));
    EXPECT_EQ(inflateCapped(RawHttpServer::rawDeflate("hi"), InflateFormat::Raw, 100, &out), InflateResult::Ok);
}

// A GET goes as HTTP/1.0 with the path and normalised query, getStr appended after "&" and then
// consumed, the agent name, the extra headers one per line, and no content type or body.
TEST(HttpEngine, GetRequestBytes) {
    RawHttpServer server("127.0.43.1");
    ASSERT_TRUE(server.listening());
    server.setScript(RawHttpServer::answer("ok\n"));
    TIEHTTP http;
    http.Timeout = 5;
    http.getStr = QStringLiteral("extra=y z");
    http.ExtraHeaders = {QStringLiteral("X-One: 1"), QStringLiteral("X-Two: 2\r\nX-Three: 3")};
    ASSERT_TRUE(http.ExecuteURL(server.url(QStringLiteral("/control/info?x=1+2"))));
    EXPECT_TRUE(http.getStr.isEmpty());
    ASSERT_EQ(server.requests().size(), 1);
    const QByteArray req = server.requests().at(0);
    EXPECT_EQ(requestLine(req), QByteArray("GET /control/info?x=1%2B2&extra=y%20z HTTP/1.0"));
    EXPECT_EQ(headerValue(req, "User-Agent"), QByteArray("tiehttp"));
    EXPECT_EQ(headerValue(req, "X-One"), QByteArray("1"));
    EXPECT_EQ(headerValue(req, "X-Two"), QByteArray("2"));
    EXPECT_EQ(headerValue(req, "X-Three"), QByteArray("3"));
    EXPECT_FALSE(hasHeader(req, "Content-Type"));
    EXPECT_FALSE(hasHeader(req, "Authorization"));
    EXPECT_FALSE(hasHeader(req, "Proxy-Authorization"));
    EXPECT_FALSE(hasHeader(req, "Accept-Encoding"));
    EXPECT_TRUE(requestBody(req).isEmpty());
    EXPECT_EQ(http.Response(), QStringList{QStringLiteral("ok")});

    // Without a query, getStr opens one with "?".
    http.getStr = QStringLiteral("a=1");
    ASSERT_TRUE(http.ExecuteURL(server.url(QStringLiteral("/p"))));
    ASSERT_TRUE(server.waitForRequests(2, 5000));
    EXPECT_EQ(requestLine(server.requests().at(1)), QByteArray("GET /p?a=1 HTTP/1.0"));
}

// A POST sends the path alone; the query and postStr, joined by "&", become the form body.
TEST(HttpEngine, PostRequestBytes) {
    RawHttpServer server("127.0.43.2");
    ASSERT_TRUE(server.listening());
    server.setScript(RawHttpServer::answer("posted"));
    TIEHTTP http;
    http.Timeout = 5;
    http.RequestMethod = QStringLiteral("post");
    http.postStr = QStringLiteral("c=3");
    ASSERT_TRUE(http.ExecuteURL(server.url(QStringLiteral("/form?a=1&b=2"))));
    EXPECT_TRUE(http.postStr.isEmpty());
    const QByteArray req = server.requests().value(0);
    EXPECT_EQ(requestLine(req), QByteArray("POST /form HTTP/1.0"));
    EXPECT_EQ(headerValue(req, "Content-Type"), QByteArray("application/x-www-form-urlencoded"));
    EXPECT_EQ(headerValue(req, "Content-Length"), QByteArray("11"));
    EXPECT_EQ(requestBody(req), QByteArray("a=1&b=2&c=3"));
    EXPECT_EQ(http.ResponseStream, QByteArray("posted"));
}

// postStr with GET sends nothing, reports the error and is consumed so the next GET works.
TEST(HttpEngine, PostStrWithGetIsRefused) {
    RawHttpServer server("127.0.43.3");
    ASSERT_TRUE(server.listening());
    server.setScript(RawHttpServer::answer("x"));
    TIEHTTP http;
    http.Timeout = 5;
    http.postStr = QStringLiteral("a=1");
    EXPECT_FALSE(http.ExecuteURL(server.url(QStringLiteral("/"))));
    EXPECT_EQ(http.ErrorText, QStringLiteral("No poststr allowed in GET method"));
    EXPECT_TRUE(http.Response().isEmpty());
    EXPECT_EQ(server.connections(), 0);
    EXPECT_TRUE(http.ExecuteURL(server.url(QStringLiteral("/"))));
    EXPECT_EQ(server.connections(), 1);
}

// A multipart POST sends the form text and the added variables as form-data parts with the
// fixed boundary; a present name is replaced; the variables are emptied afterwards.
TEST(HttpEngine, MultipartRequestBytes) {
    RawHttpServer server("127.0.43.4");
    ASSERT_TRUE(server.listening());
    server.setScript(RawHttpServer::answer("done"));
    TIEHTTP http;
    http.Timeout = 5;
    EXPECT_FALSE(http.AddMultipartVar(QStringLiteral("n"), QStringLiteral("v")));
    EXPECT_EQ(http.ErrorText, QStringLiteral("tiehttp not in multipart mode"));
    http.MultipartPOST = true;
    EXPECT_TRUE(http.AddMultipartVar(QStringLiteral("name"), QStringLiteral("first")));
    EXPECT_TRUE(http.AddMultipartVar(QStringLiteral("name"), QStringLiteral("second")));
    EXPECT_FALSE(http.AddMultipartVar(QStringLiteral("bad\"name"), QStringLiteral("v")));
    QBuffer stream;
    stream.setData(QByteArray("ab"));
    ASSERT_TRUE(stream.open(QIODevice::ReadOnly));
    EXPECT_TRUE(http.AddMultipartStream(QStringLiteral("file"), stream));
    ASSERT_TRUE(http.ExecuteURL(server.url(QStringLiteral("/up?a=1"))));
    EXPECT_TRUE(http.multipartVars().isEmpty());
    const QByteArray req = server.requests().value(0);
    EXPECT_EQ(requestLine(req), QByteArray("POST /up HTTP/1.0"));
    EXPECT_EQ(headerValue(req, "Content-Type"),
              QByteArray("multipart/form-data; boundary=-----------------------------7cf87224d2020a"));
    const QByteArray b = "-------------------------------7cf87224d2020a";
    const QByteArray expected = b + "\r\nContent-Disposition: form-data; name=\"name\"\r\n\r\nsecond\r\n" + b +
                                "\r\nContent-Disposition: form-data; name=\"file\"\r\n\r\nYWI=\r\n" + b +
                                "\r\nContent-Disposition: form-data; name=\"a\"\r\n\r\n1\r\n" + b + "--\r\n";
    EXPECT_EQ(requestBody(req), expected);
}

// Malformed form text and an empty form are refused before anything is sent.
TEST(HttpEngine, MultipartErrors) {
    RawHttpServer server("127.0.43.5");
    ASSERT_TRUE(server.listening());
    TIEHTTP http;
    http.Timeout = 5;
    http.MultipartPOST = true;
    EXPECT_FALSE(http.ExecuteURL(server.url(QStringLiteral("/up?a=1&b"))));
    EXPECT_EQ(http.ErrorText, QStringLiteral("could not convert b to multipart"));
    EXPECT_FALSE(http.ExecuteURL(server.url(QStringLiteral("/up"))));
    EXPECT_EQ(http.ErrorText, QStringLiteral("multipart error: no variables to post"));
    EXPECT_EQ(server.connections(), 0);
}

// Credentials in the URL win over UserName/Password; they travel as Basic authorization and never
// in the request line.
TEST(HttpEngine, Credentials) {
    RawHttpServer server("127.0.43.6");
    ASSERT_TRUE(server.listening());
    RawHttpServer::Script s = RawHttpServer::answer("tv\n");
    s.requireAuth = "admin:s3cret";
    server.setScript(s);
    TIEHTTP http;
    http.Timeout = 5;
    http.UserName = QStringLiteral("wrong");
    http.Password = QStringLiteral("wrong");
    const QString withUser =
        QStringLiteral("http://admin:s3cret@%1:%2/control/getmode").arg(server.address()).arg(server.port());
    ASSERT_TRUE(http.ExecuteURL(withUser));
    EXPECT_EQ(http.StatusCode, 200);
    EXPECT_EQ(http.Response(), QStringList{QStringLiteral("tv")});
    const QByteArray req = server.requests().value(0);
    EXPECT_EQ(requestLine(req), QByteArray("GET /control/getmode HTTP/1.0"));
    EXPECT_EQ(headerValue(req, "Authorization"), "Basic " + QByteArray("admin:s3cret").toBase64());
    EXPECT_FALSE(req.contains("s3cret"));
}

// ProxyUser never reaches the origin server as a header.
TEST(HttpEngine, ProxyCredentialsStayOffDirectRequests) {
    RawHttpServer server("127.0.43.7");
    ASSERT_TRUE(server.listening());
    server.setScript(RawHttpServer::answer("x"));
    TIEHTTP http;
    http.Timeout = 5;
    http.ProxyUser = QStringLiteral("proxyuser");
    http.ProxyPassword = QStringLiteral("proxypass");
    ASSERT_TRUE(http.ExecuteURL(server.url(QStringLiteral("/"))));
    const QByteArray req = server.requests().value(0);
    EXPECT_FALSE(hasHeader(req, "Proxy-Authorization"));
    EXPECT_FALSE(req.contains(QByteArray("proxyuser:proxypass").toBase64()));
}

// A redirect to another host is not followed: the credentials stay with the first host and the
// redirect page is the answer.
TEST(HttpEngine, RedirectNotFollowed) {
    RawHttpServer server("127.0.43.8");
    RawHttpServer other("127.0.43.9");
    ASSERT_TRUE(server.listening() && other.listening());
    RawHttpServer::Script s = RawHttpServer::answer("moved\n", "302 Found");
    s.headers = {"Location: " + other.url(QStringLiteral("/steal")).toLatin1()};
    server.setScript(s);
    other.setScript(RawHttpServer::answer("stolen"));
    TIEHTTP http;
    http.Timeout = 5;
    http.UserName = QStringLiteral("admin");
    http.Password = QStringLiteral("s3cret");
    ASSERT_TRUE(http.ExecuteURL(server.url(QStringLiteral("/"))));
    EXPECT_EQ(http.StatusCode, 302);
    EXPECT_EQ(http.Response(), QStringList{QStringLiteral("moved")});
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(other.connections(), 0);
}

// The answer: lines split at CR, LF or both; bytes as sent; headers, cookies, length and count;
// an error page is delivered like any answer.
TEST(HttpEngine, AnswerParts) {
    RawHttpServer server("127.0.43.10");
    ASSERT_TRUE(server.listening());
    const QByteArray body("one\r\ntwo\nthree\rfour\r\n\r\nsix");
    RawHttpServer::Script s = RawHttpServer::answer(body, "404 Not Found");
    s.headers = {"Set-Cookie: a=1; Path=/", "X-Thing: y", "set-cookie: b=2"};
    server.setScript(s);
    TIEHTTP http;
    http.Timeout = 5;
    ASSERT_TRUE(http.ExecuteURL(server.url(QStringLiteral("/missing"))));
    EXPECT_EQ(http.StatusCode, 404);
    EXPECT_EQ(http.ResponseStream, body);
    EXPECT_EQ(http.Response(), (QStringList{QStringLiteral("one"), QStringLiteral("two"), QStringLiteral("three"),
                                            QStringLiteral("four"), QString(), QStringLiteral("six")}));
    EXPECT_EQ(http.ResponseText, QStringLiteral("one\r\ntwo\r\nthree\r\nfour\r\n\r\nsix"));
    EXPECT_EQ(http.Cookies, (QStringList{QStringLiteral("a=1; Path=/"), QStringLiteral("b=2")}));
    EXPECT_EQ(http.ResponseHeaders.value(0), QStringLiteral("HTTP/1.1 404 Not Found"));
    EXPECT_TRUE(http.ResponseHeaders.contains(QStringLiteral("X-Thing: y")));
    EXPECT_EQ(http.ContentLength, body.size());
    EXPECT_EQ(http.BytesRead, body.size());
    EXPECT_TRUE(http.ErrorText.isEmpty());
    EXPECT_EQ(http.ErrorCode, 0);

    // An empty last line stays a line of the list; the text has no line end after the last line.
    server.setScript(RawHttpServer::answer("last\r\n\n\r\n"));
    ASSERT_TRUE(http.ExecuteURL(server.url(QStringLiteral("/e"))));
    EXPECT_EQ(http.ResponseText, QStringLiteral("last\r\n\r\n"));
    EXPECT_EQ(http.Response(), (QStringList{QStringLiteral("last"), QString(), QString()}));

    // Without Content-Length the length reads 1; a chunked body arrives whole.
    RawHttpServer::Script chunked = RawHttpServer::answer("a chunked answer\nline two\n");
    chunked.mode = Mode::Chunked;
    server.setScript(chunked);
    ASSERT_TRUE(http.ExecuteURL(server.url(QStringLiteral("/c"))));
    EXPECT_EQ(http.ResponseStream, chunked.body);
    EXPECT_EQ(http.Response(), (QStringList{QStringLiteral("a chunked answer"), QStringLiteral("line two")}));
    EXPECT_EQ(http.ContentLength, 1);
    EXPECT_TRUE(http.Cookies.isEmpty());
}

// Text lines are UTF-8 when the bytes are, else Latin-1; the bytes stay as sent.
TEST(HttpEngine, AnswerTextEncoding) {
    RawHttpServer server("127.0.43.11");
    ASSERT_TRUE(server.listening());
    server.pushScript(RawHttpServer::answer("Das Erste \xc3\xa4"));
    server.pushScript(RawHttpServer::answer("Arte \xe4"));
    TIEHTTP http;
    http.Timeout = 5;
    ASSERT_TRUE(http.ExecuteURL(server.url(QStringLiteral("/"))));
    EXPECT_EQ(http.Response().value(0), QStringLiteral("Das Erste \u00e4"));
    ASSERT_TRUE(http.ExecuteURL(server.url(QStringLiteral("/"))));
    EXPECT_EQ(http.Response().value(0), QStringLiteral("Arte \u00e4"));
    EXPECT_EQ(http.ResponseStream, QByteArray("Arte \xe4"));
}

// A server that accepts and never answers ends in exactly the time-out line and code 100.
TEST(HttpEngine, NeverAnsweringServerTimesOut) {
    RawHttpServer server("127.0.43.12");
    ASSERT_TRUE(server.listening());
    RawHttpServer::Script s;
    s.mode = Mode::NeverAnswer;
    server.setScript(s);
    TIEHTTP http;
    http.Timeout = 1;
    QElapsedTimer t;
    t.start();
    EXPECT_FALSE(http.ExecuteURL(server.url(QStringLiteral("/control/getmode"))));
    EXPECT_LT(t.elapsed(), kHangGuardMs);
    EXPECT_EQ(http.ResponseStream, kTimeoutBytes);
    EXPECT_EQ(http.ResponseStream.size(), 36);
    EXPECT_EQ(http.Response(), QStringList{QString::fromLatin1(kTimeoutBytes)});
    EXPECT_EQ(http.ErrorCode, 100);
    EXPECT_FALSE(http.Busy());
    EXPECT_EQ(http.StatusText(), QString::fromLatin1(kTimeoutBytes));
}

// A server that falls silent in the middle of a body times out even after data flowed for
// longer than the time-out; one that sends a byte a second inside the time-out completes.
TEST(HttpEngine, InactivityNotTotalTime) {
    RawHttpServer server("127.0.43.13");
    ASSERT_TRUE(server.listening());
    RawHttpServer::Script stalls;
    stalls.mode = Mode::Trickle;
    stalls.body = "abcd";
    stalls.trickleBytes = 3;
    stalls.announcedLength = 10;
    stalls.intervalMs = 600;
    stalls.silentAfterTrickle = true;
    server.pushScript(stalls);
    RawHttpServer::Script trickles;
    trickles.mode = Mode::Trickle;
    trickles.body = "xyz";
    trickles.trickleBytes = 3;
    trickles.intervalMs = 1000;
    server.pushScript(trickles);

    TIEHTTP http;
    http.Timeout = 1;
    QElapsedTimer t;
    t.start();
    EXPECT_FALSE(http.ExecuteURL(server.url(QStringLiteral("/a"))));
    EXPECT_LT(t.elapsed(), kHangGuardMs);
    EXPECT_EQ(http.ResponseStream, kTimeoutBytes);
    EXPECT_EQ(http.ErrorCode, 100);
    EXPECT_EQ(http.BytesRead, 3); // the bytes did arrive before the silence

    http.Timeout = 2;
    t.restart();
    ASSERT_TRUE(http.ExecuteURL(server.url(QStringLiteral("/b"))));
    EXPECT_LT(t.elapsed(), kHangGuardMs);
    EXPECT_EQ(http.ResponseStream, QByteArray("xyz"));
    EXPECT_EQ(http.ErrorCode, 0);
}

// A server dripping a byte just inside the time-out for ever is cut at six times the time-out.
TEST(HttpEngine, TotalCap) {
    RawHttpServer server("127.0.43.14");
    ASSERT_TRUE(server.listening());
    RawHttpServer::Script drip;
    drip.mode = Mode::Trickle;
    drip.trickleBytes = -1;
    drip.intervalMs = 400;
    server.setScript(drip);
    TIEHTTP http;
    http.Timeout = 1;
    QElapsedTimer t;
    t.start();
    EXPECT_FALSE(http.ExecuteURL(server.url(QStringLiteral("/drip"))));
    EXPECT_LT(t.elapsed(), 15000);
    EXPECT_EQ(http.ResponseStream, kTimeoutBytes);
    EXPECT_EQ(http.ErrorCode, 100);
    // More bytes than one inactivity period allows: the inactivity limit did not end it.
    EXPECT_GE(http.BytesRead, 5);
}

// A worker given up after a time-out never writes into the next request's results, even when
// its late answer arrives while the next request runs.
TEST(HttpEngine, GivenUpWorkerStaysOut) {
    RawHttpServer server("127.0.43.15");
    ASSERT_TRUE(server.listening());
    RawHttpServer::Script late = RawHttpServer::answer("LATE ANSWER");
    late.mode = Mode::AnswerLate;
    late.delayMs = 1500;
    server.pushScript(late);
    RawHttpServer::Script second;
    second.mode = Mode::Trickle;
    second.body = "second";
    second.trickleBytes = 6;
    second.intervalMs = 300;
    server.pushScript(second);

    TIEHTTP http;
    http.Timeout = 1;
    EXPECT_FALSE(http.ExecuteURL(server.url(QStringLiteral("/first"))));
    EXPECT_EQ(http.ErrorCode, 100);
    http.Timeout = 3;
    ASSERT_TRUE(http.ExecuteURL(server.url(QStringLiteral("/second"))));
    const QByteArray answer = http.ResponseStream;
    EXPECT_EQ(answer, QByteArray("second"));
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    EXPECT_EQ(http.ResponseStream, answer);
    EXPECT_EQ(http.Response(), QStringList{QStringLiteral("second")});
    EXPECT_EQ(http.ErrorCode, 0);
    EXPECT_TRUE(http.ErrorText.isEmpty());
}

// Setting the closing flag from another thread ends a long wait at once; a set flag sends nothing.
TEST(HttpEngine, ClosingFlagEndsWait) {
    RawHttpServer server("127.0.43.16");
    ASSERT_TRUE(server.listening());
    RawHttpServer::Script s;
    s.mode = Mode::NeverAnswer;
    server.setScript(s);
    std::atomic<bool> closing{false};
    TIEHTTP http;
    http.Timeout = 60;
    http.setClosingFlag(&closing);
    std::thread closer([&] {
        server.waitForRequests(1, 5000);
        closing = true;
    });
    QElapsedTimer t;
    t.start();
    EXPECT_FALSE(http.ExecuteURL(server.url(QStringLiteral("/control/getmode"))));
    closer.join();
    EXPECT_LT(t.elapsed(), kHangGuardMs);
    EXPECT_FALSE(http.Busy());
    EXPECT_TRUE(http.Response().isEmpty());
    EXPECT_FALSE(http.ErrorText.isEmpty());
    EXPECT_NE(http.ErrorCode, 100);

    const int before = server.connections();
    EXPECT_FALSE(http.ExecuteURL(server.url(QStringLiteral("/again"))));
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(server.connections(), before);
}

// A refused connection gives an empty answer quickly, with an error text and curl's code.
TEST(HttpEngine, ConnectionRefused) {
    // Bound but not listening: connecting is refused.
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_GE(fd, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    ::inet_pton(AF_INET, "127.0.43.17", &a.sin_addr);
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof(a)), 0);
    socklen_t len = sizeof(a);
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    const int port = ntohs(a.sin_port);

    TIEHTTP http;
    http.Timeout = 20;
    QElapsedTimer t;
    t.start();
    EXPECT_FALSE(http.ExecuteURL(QStringLiteral("http://127.0.43.17:%1/control/getmode").arg(port)));
    EXPECT_LT(t.elapsed(), kHangGuardMs);
    ::close(fd);
    EXPECT_TRUE(http.Response().isEmpty());
    EXPECT_TRUE(http.ResponseStream.isEmpty());
    EXPECT_TRUE(http.ErrorText.startsWith(QStringLiteral("Could not connect to server 127.0.43.17")))
        << qPrintable(http.ErrorText);
    EXPECT_NE(http.LastError, 0);
    EXPECT_EQ(http.ErrorCode, 0);
    EXPECT_EQ(http.StatusText(), http.ErrorText);
}

// A server that closes at once gives an empty answer with an error text, never a crash.
TEST(HttpEngine, ClosedAtOnce) {
    RawHttpServer server("127.0.43.18");
    ASSERT_TRUE(server.listening());
    RawHttpServer::Script s;
    s.mode = Mode::CloseAtOnce;
    server.setScript(s);
    TIEHTTP http;
    http.Timeout = 5;
    EXPECT_FALSE(http.ExecuteURL(server.url(QStringLiteral("/"))));
    EXPECT_TRUE(http.Response().isEmpty());
    EXPECT_FALSE(http.ErrorText.isEmpty());
    EXPECT_NE(http.LastError, 0);
}

// The eight-byte marker body is inflated (a zlib stream behind it, or a whole gzip member), as are
// real gzip and deflate bodies; a body that does not inflate arrives as sent with an error text.
TEST(HttpEngine, CompressedBodies) {
    RawHttpServer server("127.0.43.19");
    ASSERT_TRUE(server.listening());
    const QByteArray plain("bouquet one\nbouquet two\n");
    const QByteArray marker("\x1f\x8b\x08\x00\x00\x00\x00\x00", 8);
    server.pushScript(RawHttpServer::answer(marker + RawHttpServer::zlibCompress(plain)));
    server.pushScript(RawHttpServer::answer(RawHttpServer::gzipCompress(plain)));
    RawHttpServer::Script gz = RawHttpServer::answer(RawHttpServer::gzipCompress(plain));
    gz.headers = {"Content-Encoding: gzip"};
    server.pushScript(gz);
    RawHttpServer::Script deflated = RawHttpServer::answer(RawHttpServer::zlibCompress(plain));
    deflated.headers = {"Content-Encoding: deflate"};
    server.pushScript(deflated);
    RawHttpServer::Script rawDeflated = RawHttpServer::answer(RawHttpServer::rawDeflate(plain));
    rawDeflated.headers = {"Content-Encoding: deflate"};
    server.pushScript(rawDeflated);
    const QByteArray brokenMarker = marker + "not compressed at all";
    server.pushScript(RawHttpServer::answer(brokenMarker));
    RawHttpServer::Script brokenGzip = RawHttpServer::answer("plain text, not gzip");
    brokenGzip.headers = {"Content-Encoding: gzip"};
    server.pushScript(brokenGzip);

    TIEHTTP http;
    http.Timeout = 5;
    for (const char* what : {"marker+zlib", "marker gzip member", "gzip", "deflate", "raw deflate"}) {
        ASSERT_TRUE(http.ExecuteURL(server.url(QStringLiteral("/b")))) << what;
        EXPECT_EQ(http.ResponseStream, plain) << what;
        EXPECT_EQ(http.Response(), (QStringList{QStringLiteral("bouquet one"), QStringLiteral("bouquet two")})) << what;
        EXPECT_TRUE(http.ErrorText.isEmpty()) << what << qPrintable(http.ErrorText);
    }
    ASSERT_TRUE(http.ExecuteURL(server.url(QStringLiteral("/b"))));
    EXPECT_EQ(http.ResponseStream, brokenMarker);
    EXPECT_TRUE(http.ErrorText.contains(QStringLiteral("inflate")));
    ASSERT_TRUE(http.ExecuteURL(server.url(QStringLiteral("/b"))));
    EXPECT_EQ(http.ResponseStream, QByteArray("plain text, not gzip"));
    EXPECT_TRUE(http.ErrorText.contains(QStringLiteral("gzip")));
}

// A small deflate bomb, as a gzip encoding or behind the marker, stops at 16 MB with an error text.
TEST(HttpEngine, DeflateBombIsCapped) {
    RawHttpServer server("127.0.43.20");
    ASSERT_TRUE(server.listening());
    const QByteArray zeros(64 * 1024 * 1024, '\0');
    RawHttpServer::Script bomb = RawHttpServer::answer(RawHttpServer::gzipCompress(zeros));
    bomb.headers = {"Content-Encoding: gzip"};
    ASSERT_LT(bomb.body.size(), 1024 * 1024);
    server.pushScript(bomb);
    const QByteArray marker("\x1f\x8b\x08\x00\x00\x00\x00\x00", 8);
    server.pushScript(RawHttpServer::answer(marker + RawHttpServer::zlibCompress(zeros)));
    TIEHTTP http;
    http.Timeout = 10;
    for (int i = 0; i < 2; ++i) {
        http.ExecuteURL(server.url(QStringLiteral("/bomb")));
        EXPECT_EQ(http.ResponseStream.size(), TIEHTTP::kMaxAnswerBytes) << i;
        EXPECT_TRUE(http.ErrorText.contains(QStringLiteral("cut"))) << i;
    }
}

// An answer past 16 MB without a Content-Length is cut with an error text.
TEST(HttpEngine, HugeAnswerIsCut) {
    RawHttpServer server("127.0.43.21");
    ASSERT_TRUE(server.listening());
    RawHttpServer::Script huge;
    huge.mode = Mode::Huge;
    huge.hugeBytes = 40LL << 20;
    server.setScript(huge);
    TIEHTTP http;
    http.Timeout = 10;
    http.ExecuteURL(server.url(QStringLiteral("/huge")));
    EXPECT_EQ(http.ResponseStream.size(), TIEHTTP::kMaxAnswerBytes);
    EXPECT_EQ(http.BytesRead, TIEHTTP::kMaxAnswerBytes);
    EXPECT_TRUE(http.ErrorText.contains(QStringLiteral("cut")));
    EXPECT_NE(http.ErrorCode, 100);
}

// Packet and timer notifications run in the calling thread while a request runs.
TEST(HttpEngine, NotificationsInCallingThread) {
    RawHttpServer server("127.0.43.22");
    ASSERT_TRUE(server.listening());
    RawHttpServer::Script s;
    s.mode = Mode::Trickle;
    s.body = "abcd";
    s.trickleBytes = 4;
    s.intervalMs = 400;
    server.setScript(s);
    TIEHTTP http;
    http.Timeout = 5;
    http.TimerIntervalSeconds = 1;
    int packets = 0;
    int timers = 0;
    bool otherThread = false;
    const auto caller = std::this_thread::get_id();
    http.OnPacketRead = [&] {
        ++packets;
        otherThread |= std::this_thread::get_id() != caller;
    };
    http.OnTimer = [&] {
        ++timers;
        otherThread |= std::this_thread::get_id() != caller;
    };
    ASSERT_TRUE(http.ExecuteURL(server.url(QStringLiteral("/"))));
    EXPECT_EQ(http.ResponseStream, QByteArray("abcd"));
    EXPECT_GE(packets, 2);
    EXPECT_GE(timers, 1);
    EXPECT_FALSE(otherThread);
}

// Events are processed while waiting only in non-blocking mode on the UI thread; a second
// request from such an event is refused unless confirmed, and the first one stays untouched.
TEST(HttpEngine, EventsOnlyWhenNonBlockingOnUiThread) {
    RawHttpServer server("127.0.43.23");
    ASSERT_TRUE(server.listening());
    RawHttpServer::Script slow = RawHttpServer::answer("first");
    slow.mode = Mode::AnswerLate;
    slow.delayMs = 500;
    server.setScript(slow);
    TIEHTTP http;
    http.Timeout = 5;

    bool fired = false;
    QTimer::singleShot(0, [&] { fired = true; });
    ASSERT_TRUE(http.ExecuteURL(server.url(QStringLiteral("/"))));
    EXPECT_FALSE(fired); // blocking mode: nothing runs meanwhile
    QCoreApplication::processEvents();
    EXPECT_TRUE(fired);

    http.BlockingMode = false;
    bool reentered = true;
    QString question;
    http.OnBusyConfirm = [&](const QString& q) {
        question = q;
        return false;
    };
    QTimer::singleShot(50, [&] { reentered = http.ExecuteURL(server.url(QStringLiteral("/again"))); });
    ASSERT_TRUE(http.ExecuteURL(server.url(QStringLiteral("/"))));
    EXPECT_FALSE(reentered);
    EXPECT_EQ(question, QStringLiteral("Request is in progress (iehttp). Override and continue?"));
    EXPECT_EQ(http.ResponseStream, QByteArray("first"));
    EXPECT_EQ(server.connections(), 2);

    // On another thread, non-blocking mode never processes that thread's events.
    bool workerOk = false;
    bool firedDuring = true;
    bool firedAfter = false;
    std::thread worker([&] {
        QEventLoop loop; // gives this thread an event dispatcher, so processing would run the call
        QObject context;
        bool workerFired = false;
        QMetaObject::invokeMethod(
            &context, [&] { workerFired = true; }, Qt::QueuedConnection);
        TIEHTTP local;
        local.Timeout = 5;
        local.BlockingMode = false;
        workerOk = local.ExecuteURL(server.url(QStringLiteral("/thread")));
        firedDuring = workerFired;
        QCoreApplication::processEvents();
        firedAfter = workerFired;
    });
    worker.join();
    EXPECT_TRUE(workerOk);
    EXPECT_FALSE(firedDuring);
    EXPECT_TRUE(firedAfter);
}

// A confirmed override gives up the running request; the new one owns the results.
TEST(HttpEngine, ConfirmedOverride) {
    RawHttpServer server("127.0.43.24");
    ASSERT_TRUE(server.listening());
    RawHttpServer::Script never;
    never.mode = Mode::NeverAnswer;
    server.pushScript(never);
    server.pushScript(RawHttpServer::answer("second"));
    TIEHTTP http;
    http.Timeout = 5;
    http.BlockingMode = false;
    http.OnBusyConfirm = [](const QString&) { return true; };
    bool inner = false;
    QTimer::singleShot(100, [&] { inner = http.ExecuteURL(server.url(QStringLiteral("/second"))); });
    QElapsedTimer t;
    t.start();
    EXPECT_FALSE(http.ExecuteURL(server.url(QStringLiteral("/first"))));
    EXPECT_LT(t.elapsed(), 4000); // did not wait for its own time-out
    EXPECT_TRUE(inner);
    EXPECT_EQ(http.ResponseStream, QByteArray("second"));
    EXPECT_EQ(http.ErrorCode, 0);
    EXPECT_FALSE(http.Busy());
}

// An answer whose first header line is a continuation, right after an answer with headers: the
// transfer library kept a pointer into the last answer's freed headers when its handle was
// reused. It is refused, and the client goes on.
TEST(HttpEngine, FoldedFirstHeaderAfterAnotherAnswer) {
    RawHttpServer server("127.0.43.25");
    ASSERT_TRUE(server.listening());
    RawHttpServer::Script good = RawHttpServer::answer("ok");
    good.headers = {"Server: box", "Content-Type: text/plain"};
    RawHttpServer::Script folded = RawHttpServer::answer("bad");
    folded.headers = {" folded: x", "A: b"};
    server.pushScript(good);
    server.pushScript(folded);
    server.pushScript(good);
    TIEHTTP http;
    http.Timeout = 2;
    const QString url = server.url(QStringLiteral("/control/info"));
    ASSERT_TRUE(http.ExecuteURL(url)) << http.ErrorText.toStdString();
    EXPECT_EQ(http.ResponseStream, QByteArray("ok"));
    EXPECT_FALSE(http.ExecuteURL(url));
    EXPECT_FALSE(http.ErrorText.isEmpty());
    ASSERT_TRUE(http.ExecuteURL(url)) << http.ErrorText.toStdString();
    EXPECT_EQ(http.ResponseStream, QByteArray("ok"));
}

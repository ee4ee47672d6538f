#include "box/httpengine.h"

#include "support/boxsimprocess.h"

#include <QElapsedTimer>
#include <gtest/gtest.h>

#include <thread>

namespace {

struct SplitCase {
    const char* in;
    const char* url;
    const char* user;
    const char* password;
};
class SplitUrlTest : public ::testing::TestWithParam<SplitCase> {};

} // namespace

// URLs get a default scheme, lose %xx escapes and credentials, keep "+" as a plus and reach curl escaped.
TEST_P(SplitUrlTest, Normalises) {
    const SplitCase& c = GetParam();
    const SplitUrl s = splitUrl(QString::fromUtf8(c.in));
    ASSERT_TRUE(s.valid) << c.in;
    EXPECT_EQ(s.url, QByteArray(c.url));
    EXPECT_EQ(s.user, QString::fromUtf8(c.user));
    EXPECT_EQ(s.password, QString::fromUtf8(c.password));
}
INSTANTIATE_TEST_SUITE_P(
    Urls, SplitUrlTest,
    ::testing::Values(SplitCase{"10.0.0.1/control/zapto", "http://10.0.0.1/control/zapto", "", ""},
                      SplitCase{"http://10.0.0.1:80", "http://10.0.0.1:80/", "", ""},
                      SplitCase{"http://root:dbox@box:8080/control/info", "http://box:8080/control/info", "root",
                                "dbox"},
                      SplitCase{"http://box/control/message?nmsg=Quoxel is active!",
                                "http://box/control/message?nmsg=Quoxel%20is%20active!", "", ""},
                      SplitCase{"http://box/control/exec?api udp_stream start 1.2.3.4 31330 0x00ff",
                                "http://box/control/exec?api%20udp_stream%20start%201.2.3.4%2031330%200x00ff", "", ""},
                      SplitCase{"http://box/a?x=1+2", "http://box/a?x=1%2B2", "", ""},
                      SplitCase{"http://box/a%20b?n=%41", "http://box/a%20b?n=A", "", ""},
                      SplitCase{"http://box/?m=\xc3\xa4", "http://box/?m=%C3%A4", "", ""}));

// Hosts curl could be tricked with are refused.
TEST(SplitUrl, RefusesBadUrls) {
    EXPECT_FALSE(splitUrl(QStringLiteral("file:///etc/passwd")).valid);
    EXPECT_FALSE(splitUrl(QStringLiteral("http:///nohost")).valid);
    EXPECT_FALSE(splitUrl(QStringLiteral("http://a b/")).valid);
    TIEHTTP http;
    EXPECT_FALSE(http.ExecuteURL(QStringLiteral("gopher://x/")));
    EXPECT_EQ(http.ErrorText, QStringLiteral("TIE: Invalid URL. Error - 12006 = "));
}

// A deflate bomb does not expand past the cap; a broken stream is refused.
TEST(Inflate, CappedAndChecked) {
    const QByteArray zeros(4 * 1024 * 1024, '\0');
    const QByteArray packed = qCompress(zeros).mid(4); // qCompress prefixes the length
    QByteArray out;
    EXPECT_FALSE(inflateCapped(packed, 1024 * 1024, &out));
    EXPECT_TRUE(inflateCapped(packed, 8 * 1024 * 1024, &out));
    EXPECT_EQ(out.size(), zeros.size());
    EXPECT_FALSE(inflateCapped(packed.left(packed.size() / 2), 8 * 1024 * 1024, &out));
    EXPECT_FALSE(inflateCapped(QByteArray("garbage"), 100, &out));
}

namespace {

class HttpEngineTest : public ::testing::Test {
protected:
    static constexpr const char* kAddress = "127.0.46.1";
    void SetUp() override { ASSERT_TRUE(m_sim.start()) << m_sim.stderrText().toStdString(); }
    QString url(const char* path) const {
        return QStringLiteral("http://") + QLatin1String(kAddress) + QLatin1String(path);
    }

    BoxSimProcess m_sim{
        QString::fromLatin1(kAddress),
        {QStringLiteral("--user"), QStringLiteral("admin"), QStringLiteral("--password"), QStringLiteral("s3cret")}};
    TIEHTTP m_http;
};

} // namespace

// Credentials come from the members or from the URL; without them the receiver refuses.
TEST_F(HttpEngineTest, Credentials) {
    EXPECT_TRUE(m_http.ExecuteURL(url("/control/getmode")));
    EXPECT_EQ(m_http.StatusCode, 401);
    m_http.UserName = QStringLiteral("admin");
    m_http.Password = QStringLiteral("s3cret");
    ASSERT_TRUE(m_http.ExecuteURL(url("/control/getmode")));
    EXPECT_EQ(m_http.StatusCode, 200);
    EXPECT_EQ(m_http.Response, QStringList{QStringLiteral("tv")});
    EXPECT_EQ(m_http.ResponseStream.trimmed(), QByteArray("tv"));
    EXPECT_TRUE(m_http.StatusText().startsWith(QStringLiteral("HTTP/1.")));

    TIEHTTP viaUrl;
    ASSERT_TRUE(viaUrl.ExecuteURL(QStringLiteral("http://admin:s3cret@") + QLatin1String(kAddress) +
                                  QStringLiteral("/control/getmode")));
    EXPECT_EQ(viaUrl.StatusCode, 200);
}

namespace {
class OpenEngineTest : public ::testing::Test {
protected:
    static constexpr const char* kAddress = "127.0.46.2";
    void SetUp() override {
        ASSERT_TRUE(m_sim.start()) << m_sim.stderrText().toStdString();
        m_http.Timeout = 1;
    }
    QString url(const char* path) const {
        return QStringLiteral("http://") + QLatin1String(kAddress) + QLatin1String(path);
    }
    BoxSimProcess m_sim{QString::fromLatin1(kAddress)};
    TIEHTTP m_http;
};
} // namespace

// Multi-line answers become lines without their line ends; the raw bytes stay as sent.
TEST_F(OpenEngineTest, LinesAndBytes) {
    ASSERT_TRUE(m_http.ExecuteURL(url("/control/getbouquets")));
    ASSERT_GE(m_http.Response.size(), 2);
    for (const QString& l : std::as_const(m_http.Response))
        EXPECT_FALSE(l.endsWith(QLatin1Char('\r')));
    EXPECT_EQ(m_http.BytesRead, m_http.ResponseStream.size());
    EXPECT_TRUE(m_http.ResponseStream.contains('\n'));
}

// A silent server ends in the time-out line and code 100; a given-up worker never writes into
// the next request's results.
TEST_F(OpenEngineTest, SilentServerTimesOut) {
    ASSERT_TRUE(m_sim.setFault(QStringLiteral("/control/getmode"), QStringLiteral("silent"), -1, 1));
    QElapsedTimer t;
    t.start();
    EXPECT_FALSE(m_http.ExecuteURL(url("/control/getmode")));
    EXPECT_LT(t.elapsed(), 10000);
    EXPECT_EQ(m_http.ResponseStream, QByteArray("[error 100: tiehttp timeout expired]"));
    EXPECT_EQ(m_http.Response, QStringList{QStringLiteral("[error 100: tiehttp timeout expired]")});
    EXPECT_EQ(m_http.ErrorCode, 100);

    ASSERT_TRUE(m_http.ExecuteURL(url("/control/getbouquet?actual")));
    const QByteArray answer = m_http.ResponseStream;
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_EQ(m_http.ResponseStream, answer);
    EXPECT_EQ(m_http.ErrorCode, 0);
    EXPECT_FALSE(answer.contains("error"));
}

// The closing flag ends a long wait at once.
TEST_F(OpenEngineTest, ClosingEndsWait) {
    std::atomic<bool> closing{false};
    m_http.Timeout = 60;
    m_http.setClosingFlag(&closing);
    ASSERT_TRUE(m_sim.setFault(QStringLiteral("/control/getmode"), QStringLiteral("silent")));
    std::thread closer([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        closing = true;
    });
    QElapsedTimer t;
    t.start();
    EXPECT_FALSE(m_http.ExecuteURL(url("/control/getmode")));
    closer.join();
    EXPECT_LT(t.elapsed(), 10000);
    EXPECT_EQ(m_http.ErrorCode, 100);
}

// Refused connections fail fast with the library's text; garbage and cut answers never crash.
TEST_F(OpenEngineTest, RefusedAndGarbage) {
    EXPECT_FALSE(m_http.ExecuteURL(QStringLiteral("http://127.0.46.3:80/control/getmode")));
    EXPECT_TRUE(m_http.Response.isEmpty());
    EXPECT_FALSE(m_http.ErrorText.isEmpty());
    EXPECT_NE(m_http.ErrorCode, 100);

    for (const char* mode : {"garbage", "close", "drop"}) {
        ASSERT_TRUE(m_sim.setFault(QStringLiteral("/control/getmode"), QString::fromLatin1(mode), 20));
        m_http.ExecuteURL(url("/control/getmode"));
        EXPECT_NE(m_http.ResponseStream, QByteArray("tv")) << mode;
    }
}

// Gzip answers, real or behind the eight-byte marker, are inflated.
TEST_F(OpenEngineTest, GzipBodies) {
    ASSERT_TRUE(m_http.ExecuteURL(url("/control/getbouquets")));
    const QByteArray plain = m_http.ResponseStream;
    for (const char* mode : {"gzip", "gzip-marker"}) {
        ASSERT_TRUE(m_sim.setFault(QStringLiteral("/control/getbouquets"), QString::fromLatin1(mode)));
        ASSERT_TRUE(m_http.ExecuteURL(url("/control/getbouquets"))) << mode;
        EXPECT_EQ(m_http.ResponseStream, plain) << mode;
        EXPECT_TRUE(m_http.ErrorText.isEmpty()) << mode;
    }
}

// An answer past 16 MB is cut with an error text instead of filling memory.
TEST_F(OpenEngineTest, HugeAnswerIsCut) {
    m_http.Timeout = 20;
    ASSERT_TRUE(m_sim.setFault(QStringLiteral("/control/getmode"), QStringLiteral("huge"), 40 << 20));
    m_http.ExecuteURL(url("/control/getmode"));
    EXPECT_LE(m_http.ResponseStream.size(), TIEHTTP::kMaxAnswerBytes);
    EXPECT_TRUE(m_http.ErrorText.contains(QStringLiteral("cut")));
}

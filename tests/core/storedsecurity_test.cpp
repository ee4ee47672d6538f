// What the program keeps on disk is private to the user, and no password reaches it in the clear.
#include "core/certpins.h"
#include "core/inifile.h"
#include "core/log.h"
#include "core/options.h"
#include "core/ports.h"
#include "core/settingsstore.h"
#include "support/tempdir.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QThread>
#include <gtest/gtest.h>

#include <thread>

#include <sys/stat.h>

namespace {

constexpr char kWebPass[] = "Wq9!webSecret";
constexpr char kTelnetPass[] = "Tz4#telnetSecret";

unsigned modeOf(const QString& path) {
    struct stat st {};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return 07777;
    return st.st_mode & 0777;
}

// Sets a umask for one test and puts the old one back.
class UmaskScope {
public:
    explicit UmaskScope(mode_t mask)
        : m_old(::umask(mask)) {}
    ~UmaskScope() { ::umask(m_old); }

private:
    mode_t m_old;
};

class NoFirstStart : public FirstStartDialog {
public:
    bool runFirstStart(SettingsStore&) override { return false; }
};

class StoredFileModes : public ::testing::TestWithParam<mode_t> {
protected:
    TestDir m_dir;
};

} // namespace

// Under any umask, the most permissive included, new and rewritten files are 0600.
TEST_P(StoredFileModes, IniAndLogAreOwnerOnly) {
    const UmaskScope mask(GetParam());
    const QString ini = m_dir.path(QStringLiteral("Quoxel.ini"));
    TIniFile f(ini);
    ASSERT_TRUE(f.WriteString(QStringLiteral("Webserver"), QStringLiteral("pass"), QString::fromLatin1(kWebPass)));
    EXPECT_EQ(modeOf(ini), 0600u);
    // A file loosened by hand is tightened by the next save.
    ASSERT_EQ(::chmod(QFile::encodeName(ini).constData(), 0644), 0);
    ASSERT_TRUE(f.WriteString(QStringLiteral("General"), QStringLiteral("mode"), QStringLiteral("live")));
    EXPECT_EQ(modeOf(ini), 0600u);

    const QString logPath = m_dir.path(QStringLiteral("Quoxel.log"));
    {
        Logger log(logPath);
        log.log(LogFunc, QStringLiteral("first"));
        EXPECT_EQ(modeOf(logPath), 0600u);
    }
    ASSERT_EQ(::chmod(QFile::encodeName(logPath).constData(), 0666), 0);
    Logger again(logPath);
    again.restart({QByteArray("[General]")});
    EXPECT_EQ(modeOf(logPath), 0600u);
    again.log(LogFunc, QStringLiteral("appended"));
    EXPECT_EQ(modeOf(logPath), 0600u);
    EXPECT_TRUE(m_dir.read(QStringLiteral("Quoxel.log")).contains("appended"));
}

INSTANTIATE_TEST_SUITE_P(Umasks, StoredFileModes, ::testing::Values(mode_t(0), mode_t(022), mode_t(077)));

// Passwords from the settings never reach the log: not in a URL, not in an error text, not in
// the settings copy at its head.
TEST(StoredSecrets, PasswordsNeverReachTheLog) {
    TestDir dir;
    const QByteArray iniText = QByteArray("[General]\nmode=live\n[Webserver]\nuser=root\npass=") + kWebPass +
                               "\n[Telnet]\nuser=root\npass=" + kTelnetPass + "\n";
    ASSERT_TRUE(dir.write(QStringLiteral("Quoxel.ini"), iniText));
    SettingsStore store(dir.path(QStringLiteral("Quoxel.ini")));
    TOptions options;
    NoFirstStart none;
    store.create(options, &none);
    ASSERT_EQ(options.WebPass, QString::fromLatin1(kWebPass));
    ASSERT_EQ(options.TelnetPass, QString::fromLatin1(kTelnetPass));

    Logger log(dir.path(QStringLiteral("Quoxel.log")));
    // The store hands the program's logger its passwords; this one gets the same list.
    log.setSecrets({options.WebPass, options.TelnetPass});
    log.setDetailSource(LogHttp, [](int) {
        return QStringLiteral("401 Unauthorized for root:%1 (retry with %1)").arg(QString::fromLatin1(kWebPass));
    });
    log.restart(store.maskedCopy());
    const QString web = QString::fromLatin1(kWebPass);
    const QString telnet = QString::fromLatin1(kTelnetPass);
    log.log(LogHttp, QStringLiteral("http://root:%1@127.0.59.1/control/info").arg(web));
    log.log(LogFunc, QStringLiteral("TelnetLogin failed, typed ") + telnet);
    log.log(LogMsg, QStringLiteral("error: ") + web + telnet);
    // Credentials in a URL are masked even when the password is not one of the settings.
    log.log(LogHttp, QStringLiteral("https://admin:otherpw@127.0.59.1:443/x failed"));
    // Too short to mask as a word; the URL form still is.
    log.setSecrets({options.WebPass, options.TelnetPass, QStringLiteral("ab")});
    log.log(LogHttp, QStringLiteral("http://u:ab@h/ about tabs"));

    const QByteArray onDisk = dir.read(QStringLiteral("Quoxel.log"));
    EXPECT_FALSE(onDisk.contains(kWebPass)) << onDisk.constData();
    EXPECT_FALSE(onDisk.contains(kTelnetPass)) << onDisk.constData();
    EXPECT_FALSE(onDisk.contains("otherpw")) << onDisk.constData();
    EXPECT_TRUE(onDisk.contains("http://root:***@127.0.59.1/control/info, 401 Unauthorized for root:***"));
    EXPECT_TRUE(onDisk.contains("https://admin:***@127.0.59.1:443/x failed"));
    EXPECT_TRUE(onDisk.contains("http://u:***@h/ about tabs"));
    EXPECT_TRUE(onDisk.contains("TelnetLogin failed, typed ***"));
}

TEST(StoredSecrets, UrlMaskingBoundaries) {
    const struct {
        const char* in;
        const char* out;
    } cases[] = {
        {"http://host/path", "http://host/path"},
        {"http://user@host/", "http://user@host/"},
        {"http://u:p@h http://v:q@i", "http://u:***@h http://v:***@i"},
        {"http://:p@h/", "http://:***@h/"},
        {"mail a:b@c", "mail a:b@c"},
        {"http://h:80/x@y", "http://h:80/x@y"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Logger::maskUrlCredentials(QString::fromLatin1(c.in)), QString::fromLatin1(c.out)) << c.in;
}

// A folder of its own for the ini, and two well-formed keys.
class CertPinStore : public ::testing::Test {
protected:
    TestDir dir;
    const QString path = dir.path(QStringLiteral("Quoxel.ini"));
    const QByteArray a = "sha256//AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA=";
    const QByteArray b = "sha256//BBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBB=";
};

// Trusted HTTPS keys survive in the ini, one per host, never overwritten and never forged.
TEST_F(CertPinStore, RememberedOncePerHost) {
    {
        TIniFile ini(path);
        CertPins pins(ini);
        EXPECT_TRUE(pins.pinFor("10.0.0.2:443").isEmpty());
        EXPECT_TRUE(pins.remember("10.0.0.2:443", a));
        EXPECT_FALSE(pins.remember("10.0.0.2:443", b));
        EXPECT_TRUE(pins.remember("10.0.0.3:8443", b));
        EXPECT_FALSE(pins.remember("10.0.0.4:443 10.0.0.2:443", b));
        EXPECT_FALSE(pins.remember("10.0.0.5:443", "sha256//x y"));
        EXPECT_FALSE(pins.remember("10.0.0.6:443", "md5//x"));
    }
    TIniFile again(path);
    CertPins pins(again);
    EXPECT_EQ(pins.pinFor("10.0.0.2:443"), a);
    EXPECT_EQ(pins.pinFor("10.0.0.3:8443"), b);
    EXPECT_TRUE(pins.pinFor("10.0.0.4:443").isEmpty());
    EXPECT_TRUE(pins.pinFor("10.0.0.2").isEmpty());
    EXPECT_EQ(modeOf(path), 0600u);
}

// Forgetting clears the stored keys and the ones learned this run, so each host is trusted anew
// with the next key it shows; an ini that cannot be written keeps them trusted.
TEST_F(CertPinStore, ForgottenKeysAreLearnedAnew) {
    {
        TIniFile ini(path);
        CertPins pins(ini);
        ASSERT_TRUE(pins.remember("10.0.0.2:443", a));
        ASSERT_TRUE(pins.remember("10.0.0.3:443", a));
        ASSERT_TRUE(ini.WriteString(QStringLiteral("Box"), QStringLiteral("ip"), QStringLiteral("10.0.0.2")));
    }
    TIniFile ini(path);
    CertPins pins(ini);
    EXPECT_EQ(pins.forgetAll(), 2);
    EXPECT_TRUE(pins.pinFor("10.0.0.2:443").isEmpty());
    EXPECT_TRUE(pins.remember("10.0.0.2:443", b));
    EXPECT_EQ(pins.pinFor("10.0.0.2:443"), b);
    EXPECT_EQ(pins.forgetAll(), 1);
    EXPECT_EQ(pins.forgetAll(), 0);
    // The rest of the file stays.
    TIniFile again(path);
    EXPECT_EQ(again.ReadString(QStringLiteral("Box"), QStringLiteral("ip"), QString()), QStringLiteral("10.0.0.2"));
    EXPECT_TRUE(again.ReadString(QStringLiteral("Box"), QStringLiteral("certfingerprint"), QString()).isEmpty());

    // The folder gone: the write fails and the key stays trusted, so a changed one is still refused.
    ASSERT_TRUE(pins.remember("10.0.0.4:443", a));
    ASSERT_TRUE(QDir(dir.path()).removeRecursively());
    EXPECT_EQ(pins.forgetAll(), -1);
    EXPECT_EQ(pins.pinFor("10.0.0.4:443"), a);
    EXPECT_FALSE(pins.remember("10.0.0.4:443", b));
}

// Keys that reached the file after the store was made (another instance wrote them, the dialog
// re-read the file) are forgotten and counted too, every one of them.
TEST_F(CertPinStore, ForgetCountsKeysReadAgainFromTheFile) {
    TIniFile ini(path);
    CertPins pins(ini);
    {
        TIniFile other(path);
        ASSERT_TRUE(other.WriteString(QStringLiteral("Box"), QStringLiteral("certfingerprint"),
                                      QString::fromLatin1("10.0.0.2:443=" + a + " 10.0.0.3:443=" + b)));
    }
    ASSERT_TRUE(ini.reload());
    EXPECT_EQ(pins.forgetAll(), 2);
    EXPECT_TRUE(pins.pinFor("10.0.0.3:443").isEmpty());
}

// A key learned on a client's thread just before the user forgets the keys is forgotten with them:
// its write, still queued, does not bring it back into the file. Broken entries are cleared but
// not counted as hosts.
TEST_F(CertPinStore, ForgetBeatsAQueuedWrite) {
    {
        TIniFile ini(path);
        ASSERT_TRUE(ini.WriteString(QStringLiteral("Box"), QStringLiteral("certfingerprint"),
                                    QStringLiteral("=x 10.0.0.9:443=md5//y 10.0.0.7:443=") + QString::fromLatin1(a)));
    }
    TIniFile ini(path);
    CertPins pins(ini);
    std::thread t([&] { EXPECT_TRUE(pins.remember("10.0.0.8:443", b)); });
    t.join();
    EXPECT_EQ(pins.forgetAll(), 2);
    for (int i = 0; i < 5; ++i)
        QCoreApplication::processEvents();
    TIniFile back(path);
    EXPECT_TRUE(back.ReadString(QStringLiteral("Box"), QStringLiteral("certfingerprint"), QString()).isEmpty());
    EXPECT_TRUE(pins.pinFor("10.0.0.8:443").isEmpty());

    // Learned after the forget, from another thread: written as usual.
    std::thread u([&] { EXPECT_TRUE(pins.remember("10.0.0.8:443", a)); });
    u.join();
    for (int i = 0; i < 5; ++i)
        QCoreApplication::processEvents();
    TIniFile later(path);
    EXPECT_EQ(later.ReadString(QStringLiteral("Box"), QStringLiteral("certfingerprint"), QString()).toLatin1(),
              "10.0.0.8:443=" + a);
}

// A key learned on a client's own thread is trusted at once everywhere, never replaced by a
// racing second key, and reaches the file through the ini's own thread; a store that goes away
// first drops the queued write rather than touching a dead ini.
TEST_F(CertPinStore, LearnedOnAnotherThread) {
    TIniFile ini(path);
    CertPins pins(ini);
    bool results[2] = {};
    std::thread first([&] { results[0] = pins.remember("10.0.0.2:443", a); });
    std::thread second([&] { results[1] = pins.remember("10.0.0.2:443", b); });
    first.join();
    second.join();
    EXPECT_NE(results[0], results[1]); // exactly one of them is taken
    const QByteArray winner = results[0] ? a : b;
    EXPECT_EQ(pins.pinFor("10.0.0.2:443"), winner);
    QByteArray seen;
    std::thread reader([&] { seen = pins.pinFor("10.0.0.2:443"); });
    reader.join();
    EXPECT_EQ(seen, winner);
    for (int i = 0; i < 100 && !QFile::exists(path); ++i) {
        QCoreApplication::processEvents();
        QThread::msleep(10);
    }
    TIniFile back(path);
    EXPECT_EQ(back.ReadString(QStringLiteral("Box"), QStringLiteral("certfingerprint"), QString()).toLatin1(),
              "10.0.0.2:443=" + winner);
    EXPECT_EQ(modeOf(path), 0600u);

    const QString other = dir.path(QStringLiteral("Other.ini"));
    {
        TIniFile gone(other);
        CertPins short_lived(gone);
        std::thread t([&] { EXPECT_TRUE(short_lived.remember("10.0.0.3:443", a)); });
        t.join();
    }
    QCoreApplication::processEvents();
    EXPECT_FALSE(QFile::exists(other));
}

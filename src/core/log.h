#pragma once

#include "core/options.h"

#include <QByteArray>
#include <QFile>
#include <QList>
#include <QString>
#include <QStringList>

#include <atomic>
#include <functional>
#include <mutex>

class StatusSink;

enum LogCategory : int {
    LogFunc = 0,
    LogVlc = 1,
    LogHttp = 2,
    LogThread = 3,
    LogMsg = 4,
    LogMsgDet = 5,
};

// The diagnostic log "Quoxel.log". One writer at a time (main thread and the EPG thread);
// every line reaches the disk before log() returns, so the file survives a crash.
// The file holds exactly the run's list of lines; new lines are appended rather than the whole
// list rewritten, which gives the same bytes at a constant cost per line.
class Logger {
public:
    explicit Logger(QString filePath);
    ~Logger();

    void setEnabled(bool on) { m_enabled.store(on, std::memory_order_relaxed); }
    bool enabled() const { return m_enabled.load(std::memory_order_relaxed); }

    // Detail text for categories 1 (engine error for a code), 2 and 3 (HTTP client status).
    void setDetailSource(int category, std::function<QString(int code)> source);
    // Run while the main thread waits for the busy flag, to keep the windows responsive.
    void setMessagePump(std::function<void()> pump) { m_pump = std::move(pump); }

    void log(int category, const QString& text, int code = 0);
    // The passwords in use: every occurrence is written as "***". Shorter ones than
    // kMinSecretLength are left to the URL masking, or they would blank ordinary words.
    void setSecrets(const QStringList& secrets);
    static constexpr int kMinSecretLength = 3;
    // "scheme://user:password@host" becomes "scheme://user:***@host".
    static QString maskUrlCredentials(const QString& text);
    // Starts the file again from the given lines (the settings copy) and one empty line.
    void restart(const QList<QByteArray>& head);

    QString filePath() const { return m_path; }
    // Lines not yet on disk because the last write failed.
    int pendingLines() const;

    static const char* label(int category);
    static QByteArray formatLine(const QString& time, int category, const QString& text, const QString& detail);

    // Lines kept for a folder that stays unwritable; older ones are dropped beyond this.
    static constexpr int kMaxPending = 100000;

private:
    void acquire();
    void release();
    void flushLocked();

    QString m_path;
    std::atomic<bool> m_enabled{true};
    std::atomic_flag m_busy = ATOMIC_FLAG_INIT;
    std::function<QString(int)> m_detail[4];
    std::function<void()> m_pump;
    QList<QByteArray> m_pending;
    std::mutex m_secretsLock; // set on the UI thread, read by every writer
    QStringList m_secrets;
    bool m_truncateNext = true;
    QFile m_file;
};

// The program's log, at AppDir() + "Quoxel.log"; created on first use.
Logger& appLogger();

void Log(int category, const QString& text, int code = 0);
// A plain sleep; logs "Delay <n>ms" afterwards when asked to.
void Delay(int milliseconds, bool logIt);
// The time the window's thread has spent in the program's fixed waits so far (every Delay, and
// the waits that sleep in steps of their own report theirs), in ms. Whoever judges how long the
// window was held up takes these off: they are the program's own rules, not hold-ups.
qint64 uiFixedWaitMs();
void addUiFixedWait(int milliseconds);

// The status line: sets the sink that shows it and what it shows as the mode.
void setStatusSink(StatusSink* sink);
void ShowStatus(const QString& text);
// The three panel texts for a message, the mode index and a time.
struct StatusTexts {
    QString message;
    QString mode;
    QString stamp;
};
StatusTexts statusTexts(const QString& text, AppMode mode, const QDateTime& now);
// Width of the message panel for the window and the two fixed panels.
int statusMessageWidth(int windowWidth, int modePanelWidth, int timePanelWidth);

#pragma once

#include "core/clock.h"
#include "core/speech.h"
#include "shell/app_context.h"
#include "store/board_calls.h"
#include "support/test_db.h"

#include <QDateTime>
#include <QList>
#include <QStringList>
#include <QTemporaryDir>
#include <functional>

namespace tovalin::test {

// Answers message boxes from a script and keeps every message shown.
class ScriptedMessages : public Messages {
public:
    struct Shown {
        QString kind; // "inform", "confirm" or "styled"
        QString text;
        QString title;
        StyledBoxSettings settings;
    };
    // Next answers to confirm/styled boxes; true is OK. Unscripted boxes get OK.
    void answer(bool ok) { answers.append(ok); }

    void inform(QWidget*, const QString& text) override;
    bool confirm(QWidget*, const QString& text) override;
    bool styled(QWidget*, const QString& text, const QString& title,
                const StyledBoxSettings& settings) override;

    QStringList texts() const;
    QList<Shown> shown;
    QList<bool> answers;
    // Runs while the next box is open, as handlers do during a modal box.
    std::function<void()> whileOpen;
};

// Records every address; with browserStarts off no browser can be started.
class RecordingUrlOpener : public UrlOpener {
public:
    bool open(const QString& url) override {
        opened.append(url);
        return browserStarts;
    }
    QStringList opened;
    bool browserStarts = true;
};

class FakeClock : public Clock {
public:
    QDateTime now() const override { return at; }
    // The database keeps the day by its own clock, so tests start from today.
    QDateTime at = QDateTime::currentDateTime();
};

class RecordingSpeaker : public NoticeSpeaker {
public:
    void speak(const QByteArray& notice) override { spoken.append(notice); }
    QList<QByteArray> spoken;
};

// A context with fakes for messages, browser, clock and speech, a working
// directory of its own, and the bootstrap values of a test database.
class TestContext {
public:
    explicit TestContext(const TestDatabase* database = nullptr);
    ~TestContext();

    AppContext context;
    ScriptedMessages messages;
    RecordingUrlOpener urls;
    FakeClock clock;
    RecordingSpeaker speaker;
    QTemporaryDir workDir;

    // Destroys every window and lets pending deletions run.
    void closeAllWindows();

private:
    QString previousDir_;
};

// A bootstrap page that points at the test database.
QByteArray bootstrapPageFor(const TestDatabase& database, int version = kClientVersion,
                            const QByteArray& extra = QByteArray());
// The same page, with the database reached through a relay on relayPort.
QByteArray relayedPageFor(const TestDatabase& database, int relayPort);

// Runs pending events (deferred deletes included) a few times.
void settle(int rounds = 3);

} // namespace tovalin::test

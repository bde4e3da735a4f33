/*
 * Replaces what the windows would show, open, speak or read the time from with recorders and
 * scripts, so that a test can drive the real windows unattended. TestContext wires these fakes
 * into an AppContext, moves the process into a temporary directory and installs the window
 * factories last, once everything they are given is in place. Teardown runs the other way: windows
 * go first, while the fakes they point to still exist.
 */
#include "test_context.h"

#include "app/start.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QEventLoop>
#include <QThread>

namespace tovalin::test {

namespace {

// Empties whileOpen before running it, so a handler that opens another box does not start itself
// again, and one that sets whileOpen anew keeps that value for the next box. A moved-from
// std::function has an unspecified state, hence the explicit nullptr.
void runWhileOpen(std::function<void()>& whileOpen) {
    if (whileOpen) {
        auto run = std::move(whileOpen);
        whileOpen = nullptr;
        run();
    }
}

} // namespace

void ScriptedMessages::inform(QWidget*, const QString& text) {
    shown.append({QStringLiteral("inform"), text, kMessageTitle, {}});
    runWhileOpen(whileOpen);
}

bool ScriptedMessages::confirm(QWidget*, const QString& text) {
    shown.append({QStringLiteral("confirm"), text, kMessageTitle, {}});
    runWhileOpen(whileOpen);
    // The answer is taken after the handler has run, so the handler can still add it. With answers
    // {false, true}, a box confirmed inside the handler gets false and this one gets true.
    return answers.isEmpty() ? true : answers.takeFirst();
}

bool ScriptedMessages::styled(QWidget*, const QString& text, const QString& title,
                              const StyledBoxSettings& settings) {
    shown.append({QStringLiteral("styled"), text, title, settings});
    runWhileOpen(whileOpen);
    return answers.isEmpty() ? true : answers.takeFirst();
}

QStringList ScriptedMessages::texts() const {
    QStringList out;
    for (const Shown& s : shown) {
        out << s.text;
    }
    return out;
}

TestContext::TestContext(const TestDatabase* database) {
    previousDir_ = QDir::currentPath();
    QDir::setCurrent(workDir.path());
    qputenv("XDG_CONFIG_HOME", workDir.filePath(QStringLiteral("xdg")).toUtf8());
    context.programDir = QCoreApplication::applicationDirPath();
    context.deployment = DeploymentSettings::defaults();
    context.deployment.registrationMarkerPath = workDir.filePath(QStringLiteral("marker.ini"));
    context.deployment.httpTimeoutSeconds = 2;
    context.messages = &messages;
    context.urls = &urls;
    context.clock = &clock;
    context.speaker = &speaker;
    if (database) {
        // Windows talk to the database as every client does: with the
        // published account, which only reads public tables and calls procedures.
        BootstrapConfig& b = context.session.bootstrap;
        // This assignment replaces the whole configuration, so the client version has to be set
        // after it.
        b = database->publishedBootstrap();
        b.clientVersionCheck = kClientVersion;
    }
    installWindowFactories(context);
}

TestContext::~TestContext() {
    closeAllWindows();
    // Leaves workDir before its destructor, which runs after this body, removes the directory.
    QDir::setCurrent(previousDir_);
}

void TestContext::closeAllWindows() {
    // Destroying one window can open another (leaving opens the spoken notice).
    for (int round = 0; round < 5 && context.registry.liveWindows() > 0; ++round) {
        // Covers the kinds numbered 0 to SpokenNotice; a kind added to WindowKind after
        // SpokenNotice would not be destroyed here.
        for (int kind = 0; kind <= static_cast<int>(WindowKind::SpokenNotice); ++kind) {
            context.registry.destroy(static_cast<WindowKind>(kind));
        }
        settle();
    }
}

namespace {

QByteArray pageFor(const TestDatabase& database, int port, int version, const QByteArray& extra) {
    // The five strings fill %1 to %5 in one call; each later arg takes the lowest number left, so
    // port must come before version. The extra bytes are appended after the UTF-8 conversion and
    // stay as given.
    return QStringLiteral("<html><body>FWQ=\"%1\" SJK=\"%2\" ZHAO=\"%3\" MM=\"%4\" ZS=\"%5\" "
                          "DK=\"%6\" BB=\"%7\" GB1=\"欢迎1 GB2=\"再见1 ")
               .arg(database.host(), database.name(), database.publishedUser(),
                    database.publishedPassword(), database.tlsFingerprint())
               .arg(port)
               .arg(version)
               .toUtf8() +
           extra + "</body></html>";
}

} // namespace

QByteArray bootstrapPageFor(const TestDatabase& database, int version, const QByteArray& extra) {
    return pageFor(database, database.port(), version, extra);
}

QByteArray relayedPageFor(const TestDatabase& database, int relayPort) {
    return pageFor(database, relayPort, kClientVersion, QByteArray());
}

void settle(int rounds) {
    for (int i = 0; i < rounds; ++i) {
        // processEvents does not reliably run deleteLater requests made outside a nested event
        // loop, so they are sent explicitly.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        // Lets timers of a few milliseconds (one-shot refreshes) come due.
        QThread::msleep(3);
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
}

} // namespace tovalin::test

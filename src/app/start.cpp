#include "app/start.h"

#include "accounts/login_window.h"
#include "core/deployment.h"
#include "core/install_layout.h"
#include "shell/app_context.h"
#include "shell/fonts.h"
#include "shell/skin/early_pictures.h"
#include "shell/speech/speech_notice_speaker.h"

#include <QApplication>
#include <QIcon>
#include <QTimer>
#include <cstdio>
#include <cstdlib>
#include <ctime>

namespace tovalin {

int runTovalin(int argc, char** argv) {
    bool userConfig = false;
    for (int i = 1; i < argc; ++i) {
        if (QByteArray(argv[i]) == "--help" || QByteArray(argv[i]) == "-h") {
            std::fputs(DeploymentSettings::helpText().toUtf8().constData(), stdout);
            return 0;
        }
        userConfig = userConfig || QByteArray(argv[i]) == "--user-config";
    }
    // Decoded while the display connection and the bootstrap are set up.
    const QString icon = QStringLiteral(":/skin/icons/app.png");
    decodePicturesEarly(QStringList(icon) + LoginWindow::kFirstPictures);
    prepareFontsEarly();
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Tovalin"));
    QApplication::setWindowIcon(QIcon(skinPicture(icon)));
    // Hidden windows keep the program alive; it ends when none exists.
    app.setQuitOnLastWindowClosed(false);
    std::srand(static_cast<unsigned>(std::time(nullptr)));

    AppContext context;
    const ProgramFiles files = programFiles(QCoreApplication::applicationDirPath());
    context.programDir = files.dataDir;
    context.deployment = DeploymentSettings::load(files.deploymentFile);
    if (userConfig) {
        context.settingsDir = userSettingsDir();
    }
    DialogMessages messages(context.registry);
    DesktopUrlOpener urls;
    SystemClock clock;
    const std::unique_ptr<NoticeSpeaker> speaker = makeSpeechNoticeSpeaker(
        context.deployment.speechServiceUrl, context.deployment.speechAppId);
    context.messages = &messages;
    context.urls = &urls;
    context.clock = &clock;
    context.speaker = speaker.get();
    // Fetched and connected while the sign-in window is built. Started last:
    // its thread loads the HTTP library, and a library this thread loads
    // meanwhile (the GBK tables, say) would wait for the loader.
    EarlyStart early(context.deployment.bootstrapUrl, context.deployment.httpTimeoutSeconds);
    context.early = &early;
    installWindowFactories(context);
    QObject::connect(&context.registry, &WindowRegistry::allWindowsGone, &app,
                     &QCoreApplication::quit, Qt::QueuedConnection);
    // Opened from the running loop: the sign-in window waits for the page and
    // the database as it is created, and a quit asked meanwhile (the window
    // closed) must find a loop to end.
    QTimer::singleShot(0, &context.registry,
                       [&context] { context.registry.open(WindowKind::Login); });
    return app.exec();
}

} // namespace tovalin

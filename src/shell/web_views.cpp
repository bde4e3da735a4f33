#include "shell/web_views.h"

#include "core/install_layout.h"

#include <QCoreApplication>
#include <QLibrary>
#include <QOpenGLContext>

QT_BEGIN_NAMESPACE
// Exported by Qt GUI for the web engine, which shares its OpenGL resources
// through this one context.
Q_GUI_EXPORT void qt_gl_set_global_share_context(QOpenGLContext* context);
Q_GUI_EXPORT QOpenGLContext* qt_gl_global_share_context();
QT_END_NAMESPACE

namespace tovalin {

namespace {

QOpenGLContext* sharedContext = nullptr;

void deleteSharedContext() {
    if (qt_gl_global_share_context() == sharedContext) {
        qt_gl_set_global_share_context(nullptr);
    }
    delete sharedContext;
    sharedContext = nullptr;
}

// Linked into the program, the engine would make the shared context while the
// application object is built, at every start. Made here instead, before the
// engine's libraries load, so the engine finds it ready and nothing else at
// start-up pays for OpenGL.
void prepareSharedOpenGl() {
    if (qt_gl_global_share_context()) {
        return;
    }
    sharedContext = new QOpenGLContext;
    sharedContext->setFormat(QSurfaceFormat::defaultFormat());
    sharedContext->create();
    qAddPostRoutine(deleteSharedContext);
    qt_gl_set_global_share_context(sharedContext);
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
}

WebViews* loadModule() {
    prepareSharedOpenGl();
    QLibrary module(programFiles(QCoreApplication::applicationDirPath()).moduleDir +
                    QStringLiteral("/tovalin_web"));
    using Entry = WebViews* (*)();
    const auto entry = reinterpret_cast<Entry>(module.resolve("tovalinWebViews"));
    if (!entry) {
        qFatal("cannot load the web view module: %s", qPrintable(module.errorString()));
    }
    return entry();
}

} // namespace

WebViews& webViews() {
    static WebViews* const views = loadModule();
    return *views;
}

} // namespace tovalin

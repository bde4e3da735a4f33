#pragma once

#include "core/clock.h"
#include "core/deployment.h"
#include "core/session.h"
#include "core/speech.h"
#include "shell/messages.h"
#include "shell/url_opener.h"
#include "shell/window_registry.h"

namespace tovalin {

// Everything a window needs: the session, the deployment, the window registry
// and the services tests replace.
struct AppContext {
    Session session;
    DeploymentSettings deployment;
    QString programDir;
    Messages* messages = nullptr;
    UrlOpener* urls = nullptr;
    Clock* clock = nullptr;
    NoticeSpeaker* speaker = nullptr;
    WindowRegistry registry;

    // The user settings file, from the working directory at each use.
    QString settingsFile() const;
};

} // namespace tovalin

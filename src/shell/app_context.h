#pragma once

#include "core/clock.h"
#include "core/deployment.h"
#include "core/early_start.h"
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
    // The folder holding picture/ (and front/, when fonts are put there): the
    // executable's folder, or the data folder when installed.
    QString programDir;
    // Where config.ini lives; empty for the working directory at each use.
    QString settingsDir;
    Messages* messages = nullptr;
    UrlOpener* urls = nullptr;
    Clock* clock = nullptr;
    NoticeSpeaker* speaker = nullptr;
    // The sign-in window's page and connection, begun at the start; may be null.
    EarlyStart* early = nullptr;
    WindowRegistry registry;

    // The user settings file: in settingsDir, or in the working directory.
    QString settingsFile() const;
};

} // namespace tovalin

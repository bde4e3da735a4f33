/*
 * Maps window kinds to functions that construct them, so the registry can open a window by its
 * kind alone. Nothing is built here; a window comes into being when its factory is called, and
 * each call makes a new one. The factories must be installed before the first window is opened,
 * which runTovalin does by opening the sign-in window from the event loop.
 */
#include "accounts/login_window.h"
#include "accounts/recover_window.h"
#include "accounts/register_window.h"
#include "app/start.h"
#include "board/detail_window.h"
#include "board/main_window.h"
#include "board/publish_window.h"
#include "board/search_window.h"
#include "shell/agreement_window.h"
#include "shell/close_settings_window.h"
#include "shell/spoken_notice_window.h"
#include "shell/update_window.h"
#include "shell/web_view_window.h"

namespace tovalin {

void installWindowFactories(AppContext& c) {
    // The lambdas hold a reference to the context itself, not a copy, so it must outlive any call
    // to a factory. They see its fields as they are at the time of that call.
    WindowRegistry& r = c.registry;
    r.setFactory(WindowKind::Login, [&c] { return new LoginWindow(c); });
    r.setFactory(WindowKind::Agreement, [&c] { return new AgreementWindow(c); });
    r.setFactory(WindowKind::Update, [&c] { return new UpdateWindow(c); });
    r.setFactory(WindowKind::WebView, [&c] { return new WebViewWindow(c); });
    r.setFactory(WindowKind::SpokenNotice, [&c] { return new SpokenNoticeWindow(c); });
    r.setFactory(WindowKind::Main, [&c] { return new MainWindow(c); });
    r.setFactory(WindowKind::Detail, [&c] { return new DetailWindow(c); });
    r.setFactory(WindowKind::Publish, [&c] { return new PublishWindow(c); });
    r.setFactory(WindowKind::Search, [&c] { return new SearchWindow(c); });
    r.setFactory(WindowKind::CloseSettings, [&c] { return new CloseSettingsWindow(c); });
    r.setFactory(WindowKind::Register, [&c] { return new RegisterWindow(c); });
    r.setFactory(WindowKind::Recover, [&c] { return new RecoverWindow(c); });
}

} // namespace tovalin

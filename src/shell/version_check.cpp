/*
 * Compares for equality only, so a published version older than kClientVersion also brings up the
 * question. The update window opens before the sign-in window is destroyed.
 */
#include "version_check.h"

#include "shell/app_context.h"

namespace tovalin {

void checkClientVersion(AppContext& context, QWidget* owner) {
    if (context.session.bootstrap.clientVersionCheck == kClientVersion) {
        return;
    }
    if (!context.messages->confirm(owner, QStringLiteral("有新的版本！是否马上更新？"))) {
        return;
    }
    context.registry.open(WindowKind::Update);
    context.registry.destroy(WindowKind::Login);
}

} // namespace tovalin

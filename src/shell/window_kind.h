/*
 * Identifies the windows WindowRegistry manages; their int values are its hash keys, so they must
 * stay distinct.
 */
#pragma once

namespace tovalin {

enum class WindowKind {
    Login,
    Main,
    Register,
    Recover,
    Publish,
    Detail,
    Search,
    WebView,
    CloseSettings,
    Agreement,
    Update,
    SpokenNotice,
};

} // namespace tovalin

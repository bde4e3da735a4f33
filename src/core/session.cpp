#include "session.h"

#include "core/early_start.h"

namespace tovalin {

void StyledBoxSettings::configure(const QString& family, int size, bool setBold, bool setItalic,
                                  const QString& ok, const QString& cancel) {
    if (!family.isEmpty()) {
        fontFamily = family;
    }
    if (size != 11) {
        pointSize = size;
    }
    bold = bold || setBold;
    italic = italic || setItalic;
    if (!ok.isEmpty()) {
        okCaption = ok;
    }
    if (!cancel.isEmpty()) {
        cancelCaption = cancel;
    }
}

db::Connection Session::openSessionDb(EarlyStart* early) const {
    if (early) {
        if (std::optional<db::Connection> opened = early->takeConnection(bootstrap)) {
            return std::move(*opened);
        }
    }
    return openBoardConnection(bootstrap);
}

} // namespace tovalin

#include "session.h"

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

db::Connection Session::openSessionDb() const {
    db::Connection c = db::connect(bootstrap.dbHost, bootstrap.dbUser, bootstrap.dbPassword,
                                   bootstrap.dbName, bootstrap.dbPort);
    db::execute(c.get(), QByteArray("SET NAMES 'GBK' "));
    return c;
}

} // namespace tovalin

/*
 * Accepts text only if GBK can hold it and its GBK length is at most maxBytes_; anything else is
 * Invalid, never Intermediate.
 */
#include "text_validator.h"

#include "base/gbk.h"

namespace tovalin {

QValidator::State GbkTextValidator::validate(QString& input, int&) const {
    return fitsGbk(input) && gbkLength(input) <= maxBytes_ ? Acceptable : Invalid;
}

} // namespace tovalin

#pragma once

#include <QValidator>

namespace tovalin {

// Refuses characters that GBK cannot hold as they are typed, so no text is
// ever silently turned into '?' on its way to the database.
class GbkTextValidator : public QValidator {
    Q_OBJECT
public:
    using QValidator::QValidator;
    State validate(QString& input, int& pos) const override;
};

} // namespace tovalin

#pragma once

#include <QValidator>

namespace tovalin {

// How many GBK bytes the board database keeps of each text.
namespace columnBytes {
constexpr qsizetype account = 64; // also a referrer
constexpr qsizetype proof = 64;   // a password or an answer, sent as a proof
constexpr qsizetype question = 128;
constexpr qsizetype server = 64;
constexpr qsizetype qq = 32;
constexpr qsizetype roleName = 64;
constexpr qsizetype introduction = 512;
} // namespace columnBytes

// Refuses characters that GBK cannot hold as they are typed, so no text is
// ever silently turned into '?' on its way to the database, and text longer
// than its column holds in GBK bytes, so it is neither refused by a strict
// server nor cut by a lax one.
class GbkTextValidator : public QValidator {
    Q_OBJECT
public:
    explicit GbkTextValidator(qsizetype maxBytes, QObject* parent = nullptr)
        : QValidator(parent), maxBytes_(maxBytes) {}
    State validate(QString& input, int& pos) const override;

private:
    qsizetype maxBytes_;
};

} // namespace tovalin

#pragma once

#include <QDateTime>
#include <QString>

namespace tovalin {

// Every daily rule reads the time through a Clock so tests can cross midnight.
class Clock {
public:
    virtual ~Clock() = default;
    virtual QDateTime now() const = 0;
};

class SystemClock : public Clock {
public:
    QDateTime now() const override { return QDateTime::currentDateTime(); }
};

// The day text: 2016年5月3日, numbers without leading zeros.
QString dayText(const QDate& date);
QString todayText(const Clock& clock);

} // namespace tovalin

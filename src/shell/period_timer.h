#pragma once

#include <QObject>
#include <QTimer>

namespace tovalin {

// A timer driven by its period: 0 stops it, any other value (re)starts it.
// A one-shot is a handler that sets its own period back to 0.
class PeriodTimer : public QObject {
    Q_OBJECT
public:
    explicit PeriodTimer(const QString& name, QObject* parent = nullptr);

    void setPeriod(int milliseconds);
    int period() const { return period_; }
    bool isRunning() const { return timer_.isActive(); }

signals:
    void fired();

private:
    QTimer timer_;
    int period_ = 0;
};

} // namespace tovalin

#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>
#include <algorithm>

namespace tovalin::test {

// The longest gap between ticks of a short timer on the window thread: how
// long the window could not paint, from construction until stop().
class FreezeMeter {
public:
    explicit FreezeMeter(int tickMs) {
        timer_.setInterval(tickMs);
        QObject::connect(&timer_, &QTimer::timeout, [this] { tick(); });
        clock_.start();
        timer_.start();
    }
    qint64 stop() {
        tick();
        timer_.stop();
        return longest_;
    }

private:
    void tick() { longest_ = std::max(longest_, clock_.restart()); }
    QTimer timer_;
    QElapsedTimer clock_;
    qint64 longest_ = 0;
};

} // namespace tovalin::test

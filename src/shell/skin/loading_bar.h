#pragma once

#include <QWidget>

namespace tovalin {

// A thin strip that fills as a page loads, teal to gold like the skin's
// gems, and is gone while nothing loads.
class LoadingBar : public QWidget {
public:
    explicit LoadingBar(QWidget* parent);

    // 0 to 100; 100 (a load that ended) hides the strip.
    void setProgress(int percent);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    int percent_ = 100;
};

} // namespace tovalin

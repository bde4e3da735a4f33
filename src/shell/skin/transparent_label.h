#pragma once

#include <QColor>
#include <QLabel>

namespace tovalin {

// A label with no background of its own: its text lies directly on whatever
// the parent draws. Text starts at the top left; change it with setAlignment.
//
// A left press emits pressed(). While something listens to pressed() the
// label takes the press and shows a pointing hand; otherwise the press goes
// on to the parent (so a window can still be dragged by its captions).
class TransparentLabel : public QLabel {
    Q_OBJECT

public:
    explicit TransparentLabel(QWidget* parent = nullptr);
    explicit TransparentLabel(const QString& text, QWidget* parent = nullptr);

    void setTextColor(const QColor& color);
    QColor textColor() const;

signals:
    void pressed();

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void connectNotify(const QMetaMethod& signal) override;
    void disconnectNotify(const QMetaMethod& signal) override;

private:
    bool isClickable() const;
};

} // namespace tovalin

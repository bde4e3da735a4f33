#include "board/main_window.h"
#include "board/model/board_reads.h"
#include "shell/aside.h"
#include "shell/skin/picture_button.h"
#include "shell/skin/report_list.h"
#include "shell/url_opener.h"

#include <QLabel>
#include <cstdlib>

namespace tovalin {

void MainWindow::fillAdList(db::Records adverts) {
    Session& s = ctx.session;
    s.mainRecords = std::move(adverts);
    adList->clear();
    db::firstRecord(s.mainRecords.get());
    for (qint64 i = 0; i < db::recordCount(s.mainRecords.get()); ++i) {
        QString name;
        db::readField(s.mainRecords.get(), QStringLiteral("advert_name"), name);
        adList->addRow({name});
        db::nextRecord(s.mainRecords.get());
    }
}

// The list row and the table row are matched by position; the table is read
// again, so an ad the operator has removed since no longer opens.
void MainWindow::onAdListClicked() {
    const int index = adList->selectedIndex();
    if (index < 0) {
        return;
    }
    Session& s = ctx.session;
    s.mainRecords = aside([this] { return advertRecords(boardReads()); });
    if (!s.mainRecords) {
        ctx.messages->inform(this, QStringLiteral("连接服务器失败！"));
        adList->setSelectedIndex(-1);
        return;
    }
    QString url;
    if (db::seekRecord(s.mainRecords.get(), index)) {
        db::readField(s.mainRecords.get(), QStringLiteral("advert_url"), url);
    }
    openInBrowser(*ctx.urls, *ctx.messages, this, url);
    adList->setSelectedIndex(-1);
}

// From the texts of the last refresh: a tip is no reason to ask the database.
void MainWindow::showRandomTip() {
    const int k = 1 + std::rand() % 3;
    QString tip;
    db::readField(texts_.get(), QStringLiteral("ts_%1").arg(k), tip);
    tipLabel->setText(tip);
}

// Each frame shows its picture and hands over to the next one.
void MainWindow::showFrame(int index) {
    backgroundPicture->setStaticPicture(frames_[index]);
    frameTimers[(index + 1) % 3]->setPeriod(100);
    frameTimers[index]->setPeriod(0);
}

void MainWindow::onAnimToggleClicked() {
    if (animPausedLabel->text() != QLatin1String("1")) {
        for (PeriodTimer* timer : frameTimers) {
            timer->setPeriod(0);
        }
        backgroundPicture->setStaticPicture(frames_[0]);
        animPausedLabel->setText(QStringLiteral("1"));
        return;
    }
    animPausedLabel->setText(QStringLiteral("0"));
    frameTimers[0]->setPeriod(100);
}

} // namespace tovalin

#pragma once

#include "board/model/paging.h"
#include "shell/period_timer.h"
#include "shell/skin_window.h"
#include "store/call.h"

class QLabel;
class QLineEdit;

namespace tovalin {

class PictureButton;
class ReportList;
class TransparentLabel;

// The board after sign-in: one page of entries, the player's own entry and
// coins, today's recommended entries, the ads, a tip and the animated scene.
class MainWindow : public SkinWindow, public CreationHandler {
    Q_OBJECT
public:
    explicit MainWindow(AppContext& context);
    ~MainWindow() override;

    void onCreate() override;
    void refresh();
    QString account() const;
    // Shows page 1 of the search result kept for the mode ("1" to "7").
    void showSearchResult(const QString& mode, qint64 rowCount);

    static const char* const kFrames[3];
    // The pictures that take longest to decode, each as often as a new board
    // takes it: a window that opens the board decodes them ahead.
    static QStringList largePictures();

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void buildControls();
    void buildLists();
    void buildTimers();
    void showFirstBoardPage(qint64 rowCount, db::Records newestRows);
    void showOwnEntry(const QString& roleName, const db::RecordSet* entry);
    void showCoins(const QString& coins);
    void showRecommended(db::Records recommended);
    void updatePagingButtons();
    void runNoticeCheck(const QString& notice);
    void onBoardListClicked();
    void onRecommendListClicked();
    void onCloseClicked();
    void onSearchClicked();
    void returnToSignIn();
    db::ReadLink boardReads();

    // Publishing.
    void onPublishClicked();

    // Paging (the four buttons).
    void turnBoardPage(PageMove move);
    bool pagedRecordsForMode(qint64& offset, PageSpan& span, int target, db::RecordSet*& records);
    void fillBoardList(const QList<QStringList>& rows);

    // Ads, tips and the animated background.
    void fillAdList(db::Records adverts);
    void onAdListClicked();
    void showRandomTip();
    void showFrame(int index);
    void onAnimToggleClicked();

    // Check-in and the recommended bar.
    void decideCheckInState();
    void countDownCheckIn();
    void makeCheckInAvailable();
    void onCheckInPressed();
    void onRecommendClicked();

    PictureButton* backgroundPicture = nullptr;
    QLabel* tipLabel = nullptr;
    PictureButton* animToggleButton = nullptr;
    PictureButton* minimiseButton = nullptr;
    PictureButton* closeButton = nullptr;
    TransparentLabel* accountLabel = nullptr;
    TransparentLabel* ownStatusLabel = nullptr;
    TransparentLabel* ownServerLabel = nullptr;
    TransparentLabel* ownTierLabel = nullptr;
    TransparentLabel* ownPositionLabel = nullptr;
    TransparentLabel* ownRoleLabel = nullptr;
    TransparentLabel* coinsLabel = nullptr;
    QLineEdit* noticeTrigger = nullptr;
    ReportList* recommendList = nullptr;
    ReportList* adList = nullptr;
    ReportList* boardList = nullptr;
    PictureButton* publishButton = nullptr;
    PictureButton* checkInButton = nullptr;
    TransparentLabel* checkInLabel = nullptr;
    PictureButton* recommendButton = nullptr;
    PictureButton* refreshButton = nullptr;
    TransparentLabel* totalLabel = nullptr;
    PictureButton* firstPageButton = nullptr;
    PictureButton* prevPageButton = nullptr;
    TransparentLabel* pageLabel = nullptr;
    PictureButton* nextPageButton = nullptr;
    PictureButton* lastPageButton = nullptr;
    PictureButton* searchButton = nullptr;

    // Values other windows read by name.
    QLabel* modeLabel = nullptr;
    QLabel* detailSourceLabel = nullptr;
    QLabel* rowCountLabel = nullptr;
    QLabel* animPausedLabel = nullptr;

    PeriodTimer* refreshTimer = nullptr;
    PeriodTimer* checkInWaitTimer = nullptr;
    PeriodTimer* checkInTickTimer = nullptr;
    PeriodTimer* checkInStatusTimer = nullptr;
    PeriodTimer* frameTimers[3] = {};
    PeriodTimer* tipTimer = nullptr;

    // Decoded once: the frames change ten times a second.
    QPixmap frames_[3];
    bool refreshing_ = false;
    // The operator's tables as the last refresh read them: the check-in wait
    // and the tips come from here.
    db::Records prices_;
    db::Records texts_;
    // The account's last check-in day and the server's day, as the last
    // refresh read them: the day is the database's, whatever this clock says.
    QString lastCheckInDay_;
    QString serverToday_;
};

} // namespace tovalin

/*
 * Builds the SQL text that fills the board in batches from the server's sequence tables and then
 * recounts it; nothing is executed here, and the recount must run last.
 */
#include "board_fill.h"

#include <algorithm>

namespace tovalin::bench {

namespace {

const char* const kServers = "'电信一区','电信二区','电信三区','电信四区','电信五区',"
                             "'网通一区','网通二区','网通三区','双线一区','双线二区'";

} // namespace

QString boardEntryStatements(int entries) {
    // In steps of 100,000 rows, each well within the connection's time-out.
    constexpr int kStep = 100000;
    QString rows;
    for (int first = 1; first <= entries; first += kStep) {
        // The last digit of seq picks the server and the tens digit the tier, so 100 consecutive
        // rows hold each pair once: seq 37 gets the eighth server and the fourth tier.
        rows += QStringLiteral(
                    "INSERT INTO fuwu (fuwuqi,fenduan,weizhi,qq,weixin,geyan) SELECT "
                    "ELT(1 + seq % 10, %3),"
                    "ELT(1 + (seq DIV 10) % 10, '青铜5','青铜4','白银5','白银4','黄金5','黄金4',"
                    "'铂金5','铂金4','钻石5','钻石4'),"
                    "ELT(1 + seq % 5, '上单','打野','中单','射手','辅助'),"
                    "CAST(100000000 + seq AS CHAR), CONCAT('玩家', seq),"
                    "CONCAT('第', seq, '号玩家，晚上八点后在线，组队上分，欢迎来找') "
                    "FROM seq_%1_to_%2;\n")
                    .arg(first)
                    .arg(std::min(entries, first + kStep - 1))
                    .arg(QString::fromUtf8(kServers));
    }
    // Rows inserted here are not counted as publishing counts them.
    return rows + QStringLiteral("CALL tv_recount_board();\n");
}

} // namespace tovalin::bench

// Every rule of the board holds while players race for it on different nodes
// of a Galera cluster, where a row one node locks is not locked on the
// others. Players call through the client's calls, each on its own
// connection and thread, let go together; a call the cluster rolled back is
// made again by the client, as is one whose connection was lost (on a new
// connection to the same node), so no race may end in a failed call.
#include "cluster/cluster_board.h"

#include <cstdio>

using namespace tovalin;
using calls::Outcome;
using test::ClusterBoardTest;
using test::nodeOf;
using test::Tally;
using test::together;

namespace {

// Figures of a test for the log: how many races broke the rule, how many
// calls failed, and the conflicts the cluster saw meanwhile.
void report(const char* what, int rounds, int broken, int failedCalls, int conflicts) {
    // This only prints. The expectations in the tests decide pass or fail, so a run can log 0
    // broken and still have failed on another check.
    std::printf("%s: %d rounds, %d broken, %d calls failed, %d certification conflicts\n", what,
                rounds, broken, failedCalls, conflicts);
}

// Eight buyers with an entry each and coins for every round, on a board
// with three more entries; each buyer keeps its own connection.
class PlacesTest : public ClusterBoardTest {
protected:
    // Must stay above the five places a day holds, or nobody is refused and the races show
    // nothing. It also sizes the links, the outcomes and the number of threads.
    static constexpr int kBuyers = 8;
    // race() measures every buyer's balance against this figure, so it has to equal the price the
    // board under test charges for a place.
    static constexpr int kPrice = 30;

    void SetUp() override {
        ClusterBoardTest::SetUp();
        // A fatal assertion in the base SetUp() returns only from that function, so without this
        // check the code below would go on without a usable cluster.
        if (HasFatalFailure()) {
            return;
        }
        QStringList fillers;
        for (int i = 0; i < kBuyers; ++i) {
            buyers << QStringLiteral("buyer%1").arg(i);
        }
        // race() spells these names out in its UPDATE as 'filler0角色' to 'filler2角色'. A change to
        // the prefix, the count or the role suffix has to be made there too.
        for (int i = 0; i < 3; ++i) {
            fillers << QStringLiteral("filler%1").arg(i);
        }
        // The coins must outlast the rounds, as balances are not refilled. A buyer who wins all 30
        // rounds of the longest test pays 30 * 30 = 900 of its 1000; beyond 33 rounds a buyer
        // could run short.
        ASSERT_NO_FATAL_FAILURE(addAccounts(buyers + fillers, 1000));
        for (const QString& account : buyers + fillers) {
            ASSERT_NO_FATAL_FAILURE(addEntry(account, QStringLiteral("祖安"), account + "角色"));
        }
        // Tokens come in the order of the buyers, so one index i stands for the same player in
        // buyers, tokens, links and the outcomes of a race.
        tokens = sessions(buyers);
        for (int i = 0; i < kBuyers; ++i) {
            ASSERT_TRUE(links[i].open(*cluster, nodeOf(i))) << buyers[i].toStdString();
        }
    }

    // The tally holds what the callers were told, the other fields what the database shows
    // afterwards. rounds() sets the two against each other, so a call that reports one thing and
    // stores another is noticed.
    struct Round {
        Tally tally;
        int placed = 0;     // entries recommended today afterwards
        int booked = 0;     // place rows the ledger gained
        QStringList unpaid; // buyers whose balance moved other than by one price per place
    };
    // Today's places as the operator left them (the fillers hold `taken`),
    // then every buyer at once.
    Round race(int taken) {
        // Puts the board back to `taken` places, notes balances and ledger rows, lets the buyers
        // go, then reads both again. Balances and ledger carry over from round to round, so only
        // differences tell what this race did.
        Round r;
        // The first statement also clears the places bought in the round before. The LIMIT then
        // marks that many fillers: 3 marks all of them, 0 none. This is an EXPECT because a fatal
        // assertion can't be used in a function that returns a value.
        EXPECT_TRUE(cluster->run(1, QStringLiteral("UPDATE fuwu SET tuijian = '';\n"
                                                   "UPDATE fuwu SET tuijian = tv_today() WHERE "
                                                   "weixin IN ('filler0角色', 'filler1角色', "
                                                   "'filler2角色') ORDER BY id LIMIT %1")
                                        .arg(taken)));
        // The reset was written on node 1, but the buyers call on other nodes as well, so settling
        // comes before the first reading and before the race.
        settle();
        // Keyed by account name, so each buyer can be looked up before and after. The LIKE leaves
        // the fillers out, as they buy nothing.
        const auto balances = [&] {
            return pairs(QStringLiteral("SELECT User_id, User_jifen FROM user WHERE User_id LIKE "
                                        "'buyer%'"));
        };
        const auto before = balances();
        const int bookedBefore = number("SELECT COUNT(*) FROM tv_ledger WHERE reason = 'place'");
        Outcome outcomes[kBuyers];
        // Each thread uses its own link and token and writes only its own slot of outcomes, so the
        // slots need no lock. They are read after together() has returned.
        together(kBuyers, [&](int i) {
            outcomes[i] = calls::buyPlace(links[i].target(), tokens[i]).outcome;
        });
        const auto after = balances();
        for (int i = 0; i < kBuyers; ++i) {
            // BarFull is the one refusal this race allows for. With two places free, eight calls
            // should give 2 done and 6 refused.
            r.tally.add(outcomes[i], Outcome::BarFull);
            // A buyer told Done must be down by exactly one price, say from 1000 to 970, and
            // anyone else by nothing. This catches a double charge of 60 as well as coins taken
            // for a place that was refused.
            const int paid = before.at(buyers[i]).toInt() - after.at(buyers[i]).toInt();
            if (paid != (outcomes[i] == Outcome::Done ? kPrice : 0)) {
                r.unpaid << buyers[i];
            }
        }
        // This count includes the fillers, while booked below counts purchases only: with three
        // taken and two sold, placed is 5 and booked is 2.
        r.placed = number("SELECT COUNT(*) FROM fuwu WHERE tuijian = tv_today()");
        r.booked = number("SELECT COUNT(*) FROM tv_ledger WHERE reason = 'place'") - bookedBefore;
        return r;
    }
    // Runs the rounds with `taken` places gone and `free` left each time.
    void rounds(const char* what, int count, int taken) {
        // A day holds five places. With taken = 3 there are 2 free and 6 buyers refused; with
        // taken = 0 there are 5 free and 3 refused. There are three fillers, so taken can't
        // usefully go above 3.
        const int free = 5 - taken;
        // Read once before the first round and once after the last, so the logged figure is the
        // growth over these rounds, including any conflict met by the resets between them.
        const int conflictsBefore = conflicts();
        int broken = 0;
        int failedCalls = 0;
        int most = 0;
        for (int round = 0; round < count; ++round) {
            const Round r = race(taken);
            most = std::max(most, r.placed);
            failedCalls += r.tally.failed;
            // Only a sixth place counts as broken in the log. Wrong charges or missing ledger rows
            // fail the test through the expectations below without adding to this figure.
            const bool held = r.placed <= 5;
            if (!held) {
                ++broken;
            }
            EXPECT_TRUE(held) << "round " << round << ": " << r.placed << " places today";
            // An exact match, not an upper bound: a place left unsold while a buyer was turned
            // away is a failure too.
            EXPECT_EQ(r.tally.done, free) << "round " << round << ": " << r.tally.text();
            EXPECT_EQ(r.tally.refused, kBuyers - free)
                << "round " << round << ": " << r.tally.text();
            EXPECT_EQ(r.tally.failed, 0) << "round " << round << ": " << r.tally.text();
            // The client repeats a call after a rollback or a lost connection. If such a repeat
            // booked a place twice, the ledger would have more rows than there are buyers told
            // Done.
            EXPECT_EQ(r.booked, r.tally.done) << "round " << round;
            EXPECT_TRUE(r.unpaid.isEmpty())
                << "round " << round << ": " << r.unpaid.join(' ').toStdString();
        }
        report(what, count, broken, failedCalls, conflicts() - conflictsBefore);
        std::printf("%s: at most %d places on one day\n", what, most);
    }

    QStringList buyers;
    QStringList tokens;
    test::NodeLink links[kBuyers];
};

} // namespace

TEST_F(PlacesTest, EightBuyersForTheLastTwoPlacesNeverMakeASixth) {
    rounds("last two places", 30, 3);
}

TEST_F(PlacesTest, FiveFreePlacesGoToFiveOfEightBuyers) {
    rounds("five free places", 10, 0);
}

// One account checked in from all three nodes at once: one reward.
TEST_F(ClusterBoardTest, CheckingInOnThreeNodesAtOncePaysOnce) {
    constexpr int kRounds = 10;
    QStringList accounts;
    for (int round = 0; round < kRounds; ++round) {
        // A fresh account for each round, since one that has checked in today would be refused by
        // all three nodes in the next round.
        accounts << QStringLiteral("checker%1").arg(round);
    }
    // Starting from zero makes the final balance equal to the reward itself: "5" if paid once,
    // "10" if paid twice.
    ASSERT_NO_FATAL_FAILURE(addAccounts(accounts, 0));
    test::NodeLink links[test::kNodes];
    for (int node = 1; node <= test::kNodes; ++node) {
        ASSERT_TRUE(links[node - 1].open(*cluster, node)) << "node " << node;
    }
    const int conflictsBefore = conflicts();
    int broken = 0;
    int failedCalls = 0;
    for (int round = 0; round < kRounds; ++round) {
        const QString account = accounts[round];
        // Three sessions of the same account, so each node is called with a token of its own and
        // the calls compete for the day's reward, not for a session.
        const QStringList tokens = sessions({account, account, account});
        settle();
        Outcome outcomes[test::kNodes];
        together(test::kNodes, [&](int i) {
            outcomes[i] = calls::checkIn(links[i].target(), tokens[i]).outcome;
        });
        Tally tally;
        for (Outcome o : outcomes) {
            tally.add(o, Outcome::CheckedInToday);
        }
        failedCalls += tally.failed;
        const int rewards = number(QStringLiteral("SELECT COUNT(*) FROM tv_ledger WHERE account = "
                                                  "'%1' AND reason = 'check-in'")
                                       .arg(account));
        // The comparison adds 1 or 0. A round with no reward at all is not counted here, but the
        // next expectation fails it.
        broken += rewards > 1;
        EXPECT_EQ(rewards, 1) << account.toStdString();
        EXPECT_EQ(
            value(QStringLiteral("SELECT User_jifen FROM user WHERE User_id = '%1'").arg(account)),
            "5")
            << account.toStdString();
        EXPECT_EQ(tally.done, 1) << tally.text();
        EXPECT_EQ(tally.refused, 2) << tally.text();
    }
    report("check-in", kRounds, broken, failedCalls, conflicts() - conflictsBefore);
    EXPECT_EQ(failedCalls, 0);
}

// Two accounts publishing the same server and role name on two nodes: one
// entry, the other told it is taken and charged nothing.
TEST_F(ClusterBoardTest, OnePairPublishedOnTwoNodesMakesOneEntry) {
    constexpr int kRounds = 10;
    QStringList accounts;
    for (int round = 0; round < kRounds; ++round) {
        // Two accounts a round, stored side by side, so caller i of a round is at 2 * round + i:
        // round 3 uses indexes 6 and 7, pair3a and pair3b.
        accounts << QStringLiteral("pair%1a").arg(round) << QStringLiteral("pair%1b").arg(round);
    }
    // Publishing costs 10, so a round should leave one account with 100 and the other with 90. The
    // check at the end of the round expects "100,90", which is the order of text and not of
    // numbers.
    ASSERT_NO_FATAL_FAILURE(addAccounts(accounts, 100));
    const QStringList tokens = sessions(accounts);
    const int conflictsBefore = conflicts();
    int broken = 0;
    int failedCalls = 0;
    for (int round = 0; round < kRounds; ++round) {
        // A new role name each round, so the pair is still unclaimed when the two calls start.
        const QString role = QStringLiteral("锤石%1").arg(round);
        // A different pair of nodes each round.
        test::NodeLink links[2];
        ASSERT_TRUE(links[0].open(*cluster, nodeOf(round)) &&
                    links[1].open(*cluster, nodeOf(round + 1)));
        settle();
        Outcome outcomes[2];
        together(2, [&](int i) {
            // Both callers send the same server and role; only the token and the node differ. The
            // pair is therefore the one thing they can collide on.
            outcomes[i] = calls::saveEntry(links[i].target(), tokens[2 * round + i],
                                           test::entryFor(QStringLiteral("诺克萨斯"), role), {}, {})
                              .outcome;
        });
        Tally tally;
        for (Outcome o : outcomes) {
            tally.add(o, Outcome::EntryTaken);
        }
        failedCalls += tally.failed;
        const int entries =
            number(QStringLiteral("SELECT COUNT(*) FROM fuwu WHERE weixin = '%1'").arg(role));
        broken += entries > 1;
        EXPECT_EQ(entries, 1) << "round " << round;
        EXPECT_EQ(tally.done, 1) << "round " << round << ": " << tally.text();
        EXPECT_EQ(tally.refused, 1) << "round " << round << ": " << tally.text();
        // The winner paid the price once; the other kept its coins.
        EXPECT_EQ(value(QStringLiteral("SELECT GROUP_CONCAT(User_jifen ORDER BY User_jifen) FROM "
                                       "user WHERE User_id IN ('%1', '%2')")
                            .arg(accounts[2 * round], accounts[2 * round + 1])),
                  tally.done == 1 ? "100,90" : "")
            << "round " << round;
    }
    report("one pair on two nodes", kRounds, broken, failedCalls, conflicts() - conflictsBefore);
}

// A new account name registered on every node at once: one account.
TEST_F(ClusterBoardTest, OneNameRegisteredOnThreeNodesMakesOneAccount) {
    constexpr int kRounds = 6;
    test::NodeLink links[test::kNodes];
    for (int node = 1; node <= test::kNodes; ++node) {
        ASSERT_TRUE(links[node - 1].open(*cluster, node)) << "node " << node;
    }
    const int conflictsBefore = conflicts();
    int broken = 0;
    int failedCalls = 0;
    for (int round = 0; round < kRounds; ++round) {
        const QString name = QStringLiteral("racer%1x").arg(round);
        // Racing is what this shows, not how many accounts one address may make.
        ASSERT_TRUE(cluster->run(1, "DELETE FROM tv_registration"));
        settle();
        Outcome outcomes[test::kNodes];
        // The gate is given an INSERT of the very name the callers are about to register. It is
        // built anew each round because the name changes.
        test::Gate gate(*cluster,
                        QStringLiteral("INSERT INTO user (User_id) VALUES ('%1')").arg(name));
        gate.pass(test::kNodes, [&](int i) {
            // The last field is the referrer. It is empty here, so no referral reward mixes with
            // the register bonus counted below.
            outcomes[i] = calls::registerAccount(
                links[i].target(), {name, QStringLiteral("pw1234"), QStringLiteral("问题"),
                                    QStringLiteral("答案"), QString()});
        });
        Tally tally;
        for (Outcome o : outcomes) {
            tally.add(o, Outcome::AccountTaken);
        }
        failedCalls += tally.failed;
        const int made =
            number(QStringLiteral("SELECT COUNT(*) FROM user WHERE User_id = '%1'").arg(name));
        // The bonus is counted apart from the account row: a registration repeated after a
        // rollback could leave one account yet pay twice, and the single row in user would not
        // show it.
        const int bonuses = number(QStringLiteral("SELECT COUNT(*) FROM tv_ledger WHERE account = "
                                                  "'%1' AND reason = 'register'")
                                       .arg(name));
        broken += bonuses > 1;
        EXPECT_EQ(made, 1);
        EXPECT_EQ(bonuses, 1) << name.toStdString();
        EXPECT_EQ(tally.done, 1) << name.toStdString() << ": " << tally.text();
        EXPECT_EQ(tally.refused, 2) << name.toStdString() << ": " << tally.text();
    }
    report("one name on three nodes", kRounds, broken, failedCalls, conflicts() - conflictsBefore);
}

// Two referees of one referrer register on two nodes at once, then publish
// their first entries at once: the referrer is paid for each, once.
TEST_F(ClusterBoardTest, TwoRefereesRacingEachPayTheReferrerOnce) {
    constexpr int kRounds = 4;
    test::NodeLink links[2];
    ASSERT_TRUE(links[0].open(*cluster, 1) && links[1].open(*cluster, 2));
    QStringList referrers;
    for (int round = 0; round < kRounds; ++round) {
        referrers << QStringLiteral("referrer%1").arg(round);
    }
    ASSERT_NO_FATAL_FAILURE(addAccounts(referrers, 0));
    const int conflictsBefore = conflicts();
    int broken = 0;
    int failedCalls = 0;
    for (int round = 0; round < kRounds; ++round) {
        const QString referrer = referrers[round];
        const QStringList referees = {QStringLiteral("referee%1a").arg(round),
                                      QStringLiteral("referee%1b").arg(round)};
        ASSERT_TRUE(cluster->run(1, "DELETE FROM tv_registration"));
        settle();
        Outcome registered[2];
        test::Gate gate(*cluster, QStringLiteral("INSERT INTO user (User_id) VALUES ('%1'), ('%2')")
                                      .arg(referees[0], referees[1]));
        gate.pass(2, [&](int i) {
            registered[i] = calls::registerAccount(
                links[i].target(), {referees[i], QStringLiteral("pw1234"), QStringLiteral("问题"),
                                    QStringLiteral("答案"), referrer});
        });
        Tally registrations;
        for (Outcome o : registered) {
            // Neither call may be refused, so Done is passed where the other races name a refusal,
            // and the count of done must reach 2.
            registrations.add(o, Outcome::Done);
        }
        // Fatal, because the sessions and the publishing that follow need both accounts to exist.
        ASSERT_EQ(registrations.done, 2) << registrations.text();
        const QStringList tokens = sessions(referees);
        settle();
        Outcome published[2];
        together(2, [&](int i) {
            // The links are swapped: the referee registered on node 1 publishes on node 2 and the
            // other way round. Each publish thus depends on an account written on the other node,
            // which is why settle() runs after the sessions are made.
            published[i] =
                calls::saveEntry(links[1 - i].target(), tokens[i],
                                 test::entryFor(QStringLiteral("祖安"), referees[i]), {}, {})
                    .outcome;
        });
        Tally publishes;
        for (Outcome o : published) {
            publishes.add(o, Outcome::Done);
        }
        failedCalls += registrations.failed + publishes.failed;
        EXPECT_EQ(publishes.done, 2) << publishes.text();
        // The note of a referral row names the referee, so grouping by it shows who was paid for
        // and how often. Round 0 should read "referee0a=1; referee0b=1"; a bare total of 2 could
        // also be one referee paid twice.
        const std::string paid = rows(QStringLiteral("SELECT note, COUNT(*) FROM tv_ledger WHERE "
                                                     "account = '%1' AND reason = 'referral' "
                                                     "GROUP BY note")
                                          .arg(referrer));
        const std::string once =
            QStringLiteral("%1=1; %2=1").arg(referees[0], referees[1]).toStdString();
        // The inner query lists referees rewarded more than once. The > binds tighter than +=, so
        // a round adds at most 1 however many it finds.
        broken += number(QStringLiteral("SELECT COUNT(*) FROM (SELECT note FROM tv_ledger WHERE "
                                        "account = '%1' AND reason = 'referral' GROUP BY note "
                                        "HAVING COUNT(*) > 1) twice")
                             .arg(referrer)) > 0;
        EXPECT_EQ(paid, once) << referrer.toStdString();
        // Two rewards of 20 on a balance that began at zero.
        EXPECT_EQ(
            value(QStringLiteral("SELECT User_jifen FROM user WHERE User_id = '%1'").arg(referrer)),
            "40");
    }
    report("two referees at once", kRounds, broken, failedCalls, conflicts() - conflictsBefore);
}

// A referrer with nine rewards today and two referees publishing at once on
// two nodes: the tenth reward is paid, the eleventh is not.
TEST_F(ClusterBoardTest, TheDailyReferralCapHoldsAcrossNodes) {
    constexpr int kRounds = 5;
    QStringList referrers;
    QStringList referees;
    QString earlier;
    for (int round = 0; round < kRounds; ++round) {
        referrers << QStringLiteral("capper%1").arg(round);
        for (int k = 0; k < 9; ++k) {
            // Builds one VALUES list for all rounds, nine rows per referrer and 45 in total. The
            // first argument is the comma, left out before the very first row, so the text begins
            // ('earlier0x0', 'capper0', tv_today()),('earlier0x1', and so on.
            earlier += QStringLiteral("%1('earlier%2x%3', 'capper%2', tv_today())")
                           .arg(earlier.isEmpty() ? "" : ",")
                           .arg(round)
                           .arg(k);
        }
    }
    ASSERT_NO_FATAL_FAILURE(addAccounts(referrers, 0));
    for (int round = 0; round < kRounds; ++round) {
        const QStringList pair = {QStringLiteral("capped%1a").arg(round),
                                  QStringLiteral("capped%1b").arg(round)};
        // The referrers were added just before, so the name given here already exists. The 100
        // coins let both referees afford their entry.
        ASSERT_NO_FATAL_FAILURE(addAccounts(pair, 100, referrers[round]));
        referees += pair;
    }
    // The nine earlier rewards go into tv_referral only, with no ledger rows and no coins. The
    // ledger count and the balance checked below therefore start from zero and show just what the
    // race paid.
    ASSERT_TRUE(
        cluster->run(1, "INSERT INTO tv_referral (account, referrer, paid_on) VALUES " + earlier));
    const QStringList tokens = sessions(referees);
    const int conflictsBefore = conflicts();
    int broken = 0;
    int failedCalls = 0;
    for (int round = 0; round < kRounds; ++round) {
        test::NodeLink links[2];
        ASSERT_TRUE(links[0].open(*cluster, nodeOf(round)) &&
                    links[1].open(*cluster, nodeOf(round + 1)));
        settle();
        Outcome outcomes[2];
        together(2, [&](int i) {
            outcomes[i] =
                calls::saveEntry(links[i].target(), tokens[2 * round + i],
                                 test::entryFor(QStringLiteral("祖安"), referees[2 * round + i]),
                                 {}, {})
                    .outcome;
        });
        Tally tally;
        for (Outcome o : outcomes) {
            // The cap holds back the referrer's reward, not the entry, so both publishes must be
            // done even though only one of them is paid for.
            tally.add(o, Outcome::Done);
        }
        failedCalls += tally.failed;
        EXPECT_EQ(tally.done, 2) << tally.text();
        const QString referrer = referrers[round];
        const int rewards = number(QStringLiteral("SELECT COUNT(*) FROM tv_ledger WHERE account = "
                                                  "'%1' AND reason = 'referral'")
                                       .arg(referrer));
        // Counts the prepared rows as well: 9 + 1 = 10. The ledger count above sees only the one
        // reward from this race.
        const int paidToday = number(QStringLiteral("SELECT COUNT(*) FROM tv_referral WHERE "
                                                    "referrer = '%1' AND paid_on = tv_today()")
                                         .arg(referrer));
        broken += rewards > 1 || paidToday > 10;
        EXPECT_EQ(rewards, 1) << referrer.toStdString();
        EXPECT_EQ(paidToday, 10) << referrer.toStdString();
        EXPECT_EQ(
            value(QStringLiteral("SELECT User_jifen FROM user WHERE User_id = '%1'").arg(referrer)),
            "20");
    }
    report("referral cap", kRounds, broken, failedCalls, conflicts() - conflictsBefore);
}

// One referee publishing two entries at once from two nodes: one entry, one
// price, one reward for its referrer.
TEST_F(ClusterBoardTest, ARefereePublishingTwiceAtOncePaysOnce) {
    // All the referees share one sponsor and publish on the same day, so this must not go above
    // 10, or the daily referral cap would stop the later rewards and the sponsor's total would
    // fall short.
    constexpr int kRounds = 6;
    QStringList referees;
    for (int round = 0; round < kRounds; ++round) {
        referees << QStringLiteral("twice%1").arg(round);
    }
    ASSERT_NO_FATAL_FAILURE(addAccounts({QStringLiteral("sponsor")}, 0));
    ASSERT_NO_FATAL_FAILURE(addAccounts(referees, 100, QStringLiteral("sponsor")));
    const int conflictsBefore = conflicts();
    int broken = 0;
    int failedCalls = 0;
    for (int round = 0; round < kRounds; ++round) {
        const QString referee = referees[round];
        const QStringList tokens = sessions({referee, referee});
        test::NodeLink links[2];
        ASSERT_TRUE(links[0].open(*cluster, nodeOf(round)) &&
                    links[1].open(*cluster, nodeOf(round + 1)));
        settle();
        Outcome outcomes[2];
        together(2, [&](int i) {
            // The two roles differ, twice00 and twice01 in round 0, so the rule against a taken
            // pair can't refuse either call. What is left to stop the second is that the account
            // already has an entry.
            outcomes[i] =
                calls::saveEntry(
                    links[i].target(), tokens[i],
                    test::entryFor(QStringLiteral("祖安"), referee + QString::number(i)), {}, {})
                    .outcome;
        });
        // The later one finds an entry it did not load.
        Tally tally;
        for (Outcome o : outcomes) {
            tally.add(o, Outcome::EntryChanged);
        }
        failedCalls += tally.failed;
        // The underscore in LIKE matches exactly one character, here the 0 or 1 added to the role,
        // so both possible entries of this referee are found.
        const int entries = number(
            QStringLiteral("SELECT COUNT(*) FROM fuwu WHERE weixin LIKE '%1_'").arg(referee));
        const int publishes = number(QStringLiteral("SELECT COUNT(*) FROM tv_ledger WHERE "
                                                    "account = '%1' AND reason = 'publish'")
                                         .arg(referee));
        // Selected by note and not by account, as every round's reward goes to the same sponsor.
        const int rewards = number(QStringLiteral("SELECT COUNT(*) FROM tv_ledger WHERE reason = "
                                                  "'referral' AND note = '%1'")
                                       .arg(referee));
        broken += entries > 1 || publishes > 1 || rewards > 1;
        EXPECT_EQ(entries, 1) << referee.toStdString();
        EXPECT_EQ(publishes, 1) << referee.toStdString();
        EXPECT_EQ(rewards, 1) << referee.toStdString();
        EXPECT_EQ(tally.done, 1) << referee.toStdString() << ": " << tally.text();
        EXPECT_EQ(tally.refused, 1) << referee.toStdString() << ": " << tally.text();
        EXPECT_EQ(
            value(QStringLiteral("SELECT User_jifen FROM user WHERE User_id = '%1'").arg(referee)),
            "90");
    }
    // One reward of 20 for each round, 120 after six. A reward paid twice in any round shows up
    // here too.
    EXPECT_EQ(value("SELECT User_jifen FROM user WHERE User_id = 'sponsor'"),
              QString::number(20 * kRounds));
    report("one referee twice at once", kRounds, broken, failedCalls,
           conflicts() - conflictsBefore);
}

// Twelve accounts publishing neighbouring pairs over the three nodes at once
// share no rule: every one is done, and the board's count keeps up.
TEST_F(ClusterBoardTest, UnrelatedPublishesOnThreeNodesAllGoThrough) {
    constexpr int kRounds = 10;
    constexpr int kPlayers = 12;
    QStringList accounts;
    for (int i = 0; i < kRounds * kPlayers; ++i) {
        accounts << QStringLiteral("solo%1").arg(i);
    }
    ASSERT_NO_FATAL_FAILURE(addAccounts(accounts, 100));
    const QStringList tokens = sessions(accounts);
    test::NodeLink links[kPlayers];
    for (int i = 0; i < kPlayers; ++i) {
        // Players go round the nodes in turn: 0, 1, 2 and 3 are on nodes 1, 2, 3 and 1, so
        // neighbours in the list publish on different nodes.
        ASSERT_TRUE(links[i].open(*cluster, i % test::kNodes + 1)) << "player " << i;
    }
    settle();
    const int conflictsBefore = conflicts();
    int failedCalls = 0;
    for (int round = 0; round < kRounds; ++round) {
        Outcome outcomes[kPlayers];
        together(kPlayers, [&](int i) {
            // Each round takes the next twelve accounts, so nobody publishes twice and no reset is
            // needed between rounds. Player 5 of round 2 is account 29.
            const int player = round * kPlayers + i;
            outcomes[i] =
                calls::saveEntry(links[i].target(), tokens[player],
                                 test::entryFor(QStringLiteral("祖安"), accounts[player]), {}, {})
                    .outcome;
        });
        Tally tally;
        for (Outcome o : outcomes) {
            tally.add(o, Outcome::Done);
        }
        failedCalls += tally.failed;
        EXPECT_EQ(tally.done, kPlayers) << "round " << round << ": " << tally.text();
    }
    const int entries = kRounds * kPlayers;
    // These counts have no filter, so they hold only because this test's 120 entries are the only
    // ones on the board.
    EXPECT_EQ(number("SELECT COUNT(*) FROM fuwu"), entries);
    // The board's count is kept as several rows of fuwu_count, so no single row has to be right,
    // only their sum.
    EXPECT_EQ(number("SELECT SUM(n) FROM fuwu_count"), entries);
    EXPECT_EQ(number("SELECT COUNT(*) FROM tv_ledger WHERE reason = 'publish'"), entries);
    // Conflicts are allowed here because the client repeats a call that was rolled back, but they
    // have to stay below a quarter of the publishes: fewer than 30 for 120 entries.
    const int met = conflicts() - conflictsBefore;
    report("unrelated publishes", kRounds, 0, failedCalls, met);
    EXPECT_EQ(failedCalls, 0);
    // Only two count slots met now and then may conflict; a look-up that
    // locked its neighbours' gap made almost every publish lose once.
    EXPECT_LT(met, entries / 4);
}

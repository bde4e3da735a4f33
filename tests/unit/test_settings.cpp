/*
 * Checks the GBK settings file, the folders around it, the sealed password and the rules of the
 * styled message box. The fixture gives each test an empty temporary folder, so a test builds the
 * file it needs by calling writeSetting and then looks at it through readSetting, as raw bytes or
 * by its mode. Several tests change state of the whole process, such as the umask, a resource
 * limit, the working folder or the environment, and put back what later tests would trip over.
 */
#include "base/gbk.h"
#include "core/install_layout.h"
#include "core/password_protect.h"
#include "core/session.h"
#include "core/settings_file.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <csignal>
#include <functional>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace tovalin;

namespace {

const QString kSection = QStringLiteral("配置");

// Points XDG_CONFIG_HOME into the temporary folder, so the tests that create the user's settings
// folder or key stay out of the real home. The file at path does not exist until a test writes it.
class SettingsTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        qputenv("XDG_CONFIG_HOME", dir.filePath(QStringLiteral("xdg")).toUtf8());
        path = dir.filePath(QStringLiteral("config.ini"));
    }
    // A file that cannot be opened reads as empty bytes, so compare against known content rather
    // than just for equality of two reads.
    static QByteArray contentOf(const QString& file) {
        QFile f(file);
        f.open(QIODevice::ReadOnly);
        return f.readAll();
    }
    QByteArray fileBytes() const { return contentOf(path); }
    // Stores GBK text without going through writeSetting, for content that a person might have
    // typed by hand.
    void writeFile(const char* utf8) const {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(toGbk(QString::fromUtf8(utf8)));
    }
    // Gives 0 when stat fails, so a missing file cannot match an expected mode. The mask keeps the
    // sticky and set-id bits along with the permissions.
    static unsigned modeOf(const QString& file) {
        struct stat st;
        return ::stat(QFile::encodeName(file).constData(), &st) == 0 ? st.st_mode & 07777 : 0;
    }
    QTemporaryDir dir;
    QString path;
};

} // namespace

TEST_F(SettingsTest, MissingFileSectionOrKeyReadsEmpty) {
    EXPECT_EQ(readSetting(path, kSection, QStringLiteral("账号")), "");
    ASSERT_TRUE(writeSetting(path, kSection, QStringLiteral("账号"), QStringLiteral("alice")));
    // The file exists by now, so this is about the missing section, and the next check about the
    // missing key.
    EXPECT_EQ(readSetting(path, QStringLiteral("其他"), QStringLiteral("账号")), "");
    EXPECT_EQ(readSetting(path, kSection, QStringLiteral("密码")), "");
}

TEST_F(SettingsTest, WritesCreateReplaceAndKeepGbkBytes) {
    ASSERT_TRUE(writeSetting(path, kSection, QStringLiteral("账号"), QStringLiteral("alice")));
    ASSERT_TRUE(writeSetting(path, kSection, QStringLiteral("协议"), QStringLiteral("同意")));
    ASSERT_TRUE(writeSetting(path, kSection, QStringLiteral("账号"), QStringLiteral("bob")));
    ASSERT_TRUE(writeSetting(path, QStringLiteral("系统配置"), QStringLiteral("IP地址"),
                             QStringLiteral("1.2.3.42026年12月15日")));
    EXPECT_EQ(readSetting(path, kSection, QStringLiteral("账号")), "bob");
    EXPECT_EQ(readSetting(path, kSection, QStringLiteral("协议")), QStringLiteral("同意"));
    EXPECT_EQ(readSetting(path, QStringLiteral("系统配置"), QStringLiteral("IP地址")),
              QStringLiteral("1.2.3.42026年12月15日"));
    const QByteArray bytes = fileBytes();
    // The bytes are checked directly because reading back through the same code would not show a
    // wrong encoding or line ending.
    EXPECT_TRUE(bytes.contains(toGbk(QStringLiteral("[配置]\r\n"))));
    EXPECT_TRUE(bytes.contains(toGbk(QStringLiteral("协议=同意\r\n"))));
    // The third write must replace the line from the first one; a second line with the same key
    // would make this 2.
    EXPECT_EQ(bytes.count(toGbk(QStringLiteral("账号="))), 1);
    // An empty value keeps the key.
    ASSERT_TRUE(writeSetting(path, kSection, QStringLiteral("账号"), QString()));
    EXPECT_TRUE(fileBytes().contains(toGbk(QStringLiteral("账号=\r\n"))));
}

TEST_F(SettingsTest, AnUnchangedValueLeavesTheFileAsItIs) {
    // The inode changes when the file is replaced by a new one, and the time when it is written in
    // place, so the pair shows either kind of write.
    const auto identity = [this] {
        struct stat st {};
        ::stat(QFile::encodeName(path).constData(), &st);
        return std::make_pair(st.st_ino, st.st_mtim.tv_nsec + st.st_mtim.tv_sec * 1000000000LL);
    };
    const QString key = QStringLiteral("服务器列表");
    ASSERT_TRUE(writeSetting(path, kSection, key, QStringLiteral("电信一区,")));
    const auto written = identity();
    // Writing the value that is already stored still reports success, but must not touch the file.
    ASSERT_TRUE(writeSetting(path, kSection, key, QStringLiteral("电信一区,")));
    EXPECT_EQ(identity(), written);
    ASSERT_TRUE(writeSetting(path, kSection, key, QStringLiteral("电信二区,")));
    // The counterpart: without it, a pair that failed to show writes would pass the check above.
    EXPECT_NE(identity(), written);
    EXPECT_EQ(readSetting(path, kSection, key), QStringLiteral("电信二区,"));
}

TEST_F(SettingsTest, NamesIgnoreLeadingBlanksAndControlCharacters) {
    ASSERT_TRUE(writeSetting(path, kSection, QStringLiteral("账号"), QStringLiteral("alice")));
    // The blanks are put before the file path, the section and the key at once, and each is
    // stripped.
    EXPECT_EQ(readSetting(QStringLiteral("  ") + path, QStringLiteral(" \t配置"),
                          QStringLiteral("\n 账号")),
              "alice");
}

TEST_F(SettingsTest, ValuesReadExactlyAsStored) {
    // Blanks around a key are ignored, while everything after the equals sign belongs to the
    // value, including the tab in front of alice and the blank behind it.
    writeFile("[配置]\r\n协议=同意 \r\n 账号 =\t alice \r\n密码=同意\r\n");
    EXPECT_EQ(readSetting(path, kSection, QStringLiteral("协议")), QStringLiteral("同意 "));
    EXPECT_EQ(readSetting(path, kSection, QStringLiteral("账号")), QStringLiteral("\t alice "));
    EXPECT_EQ(readSetting(path, kSection, QStringLiteral("密码")), QStringLiteral("同意"));
    ASSERT_TRUE(writeSettingBytes(path, kSection, QStringLiteral("协议"),
                                  toGbk(QStringLiteral("同意")) + " x"));
    EXPECT_EQ(readSetting(path, kSection, QStringLiteral("协议")), QStringLiteral("同意 x"));
    // Written values keep their outer blanks too, so a value makes the round trip unchanged.
    ASSERT_TRUE(writeSetting(path, kSection, QStringLiteral("协议"), QStringLiteral(" 同意 ")));
    EXPECT_EQ(readSetting(path, kSection, QStringLiteral("协议")), QStringLiteral(" 同意 "));
}

// The operator's server list comes from the database and may hold line breaks;
// they must stay inside the value instead of starting keys or sections.
TEST_F(SettingsTest, LineBreaksStayInsideTheirValue) {
    // Carriage return, line feed and percent sign are stored as %0D, %0A and %25. The percent sign
    // has to be escaped as well, or a value that really contains %0A would come back as a line
    // break: it is stored as %250A and decoded once. The two rows with raw bytes show that a trail
    // byte 5C is left alone and that a lone lead byte does not hide the break after it.
    const struct {
        const char* label;
        QByteArray value;
        QByteArray stored;
    } cases[] = {
        {"server list with breaks", toGbk(QStringLiteral("艾欧尼亚\r\n[配置]\r\n账号=eve\n祖安")),
         toGbk(QStringLiteral("艾欧尼亚%0D%0A[配置]%0D%0A账号=eve%0A祖安"))},
        {"lone carriage return", "a\rb", "a%0Db"},
        {"percent signs", "100% %0A %25", "100%25 %250A %2525"},
        {"trail byte 0x5C before n", QByteArray("\xD5\x5Cn"), QByteArray("\xD5\x5Cn")},
        {"lead byte without trail before a break", QByteArray("\x81\n"), QByteArray("\x81%0A")},
        {"empty", "", ""},
    };
    for (const auto& c : cases) {
        ASSERT_TRUE(writeSettingBytes(path, kSection, QStringLiteral("服务器列表"), c.value))
            << c.label;
        // A second key is written after the value, so the file is parsed and stored again with the
        // escapes in it. If the breaks were real, the line 账号=eve inside the value would be taken
        // for this key.
        ASSERT_TRUE(writeSetting(path, kSection, QStringLiteral("账号"), QStringLiteral("alice")))
            << c.label;
        EXPECT_EQ(readSettingBytes(path, kSection, QStringLiteral("服务器列表")), c.value)
            << c.label;
        EXPECT_EQ(readSetting(path, kSection, QStringLiteral("账号")), "alice") << c.label;
        // Compares the whole file, so extra sections, blank lines or a changed order would also
        // fail.
        EXPECT_EQ(fileBytes(), toGbk(QStringLiteral("[配置]\r\n服务器列表=")) + c.stored +
                                   toGbk(QStringLiteral("\r\n账号=alice\r\n")))
            << c.label;
        // The next row expects a file holding just its own two keys, so it starts without one.
        QFile::remove(path);
    }
    // A percent sign written by hand that is no escape reads as itself.
    writeFile("[配置]\r\n服务器列表=5%%0x%\r\n");
    // None of these percent signs is followed by two hex digits: the first has %0 behind it, the
    // second 0x, and the last ends the line.
    EXPECT_EQ(readSetting(path, kSection, QStringLiteral("服务器列表")), "5%%0x%");
}

TEST_F(SettingsTest, NamesFollowTheCodePage) {
    // 乚 is 81 5D: its second byte is a closing bracket.
    const QString bracketTrail = QString::fromUtf8("乚");
    ASSERT_EQ(toGbk(bracketTrail), QByteArray("\x81\x5D"));
    // The section header is stored as 5B 81 5D 5D. Reading it up to the first 5D would cut the
    // name in half, and the third write would then not find its section and add another.
    ASSERT_TRUE(writeSetting(path, bracketTrail, QStringLiteral("k"), QStringLiteral("one")));
    ASSERT_TRUE(writeSetting(path, kSection, QStringLiteral("k"), QStringLiteral("two")));
    ASSERT_TRUE(writeSetting(path, bracketTrail, QStringLiteral("k"), QStringLiteral("three")));
    EXPECT_EQ(readSetting(path, bracketTrail, QStringLiteral("k")), "three");
    EXPECT_EQ(readSetting(path, kSection, QStringLiteral("k")), "two");
    // Two lines, one per section, show that "three" replaced "one" instead of being added.
    EXPECT_EQ(fileBytes().count("k="), 2);

    // 丄 (81 41) and 乤 (81 61) are different names, while ASCII letters fold.
    const QString upper = QString::fromUtf8("丄");
    const QString lower = QString::fromUtf8("乤");
    ASSERT_EQ(toGbk(lower), QByteArray("\x81\x61"));
    // The second bytes 41 and 61 are the codes of A and a, so folding case byte by byte would make
    // the two names one. Section and key are mixed below to test both places, and the pair that
    // was not written must read empty.
    ASSERT_TRUE(writeSetting(path, upper, upper, QStringLiteral("u")));
    ASSERT_TRUE(writeSetting(path, lower, lower, QStringLiteral("l")));
    ASSERT_TRUE(writeSetting(path, upper, lower, QStringLiteral("ul")));
    EXPECT_EQ(readSetting(path, upper, upper), "u");
    EXPECT_EQ(readSetting(path, lower, lower), "l");
    EXPECT_EQ(readSetting(path, upper, lower), "ul");
    EXPECT_EQ(readSetting(path, lower, upper), "");
    ASSERT_TRUE(writeSetting(path, QStringLiteral("Sec"), QStringLiteral("Key"), "1"));
    ASSERT_TRUE(writeSetting(path, QStringLiteral("SEC"), QStringLiteral("kEY"), "2"));
    EXPECT_EQ(readSetting(path, QStringLiteral("sec"), QStringLiteral("key")), "2");
    // The bytes are lowered first so that the key is counted in either spelling; one line means
    // the second write found the first.
    EXPECT_EQ(fileBytes().toLower().count("\r\nkey="), 1);
}

TEST_F(SettingsTest, LongValuesAreCutOnReadOnCharacterBoundaries) {
    // One ASCII byte comes first, and each added piece is a comma and four characters, 9 bytes, so
    // the characters shift between even and odd offsets. The list ends up longer than the limit
    // checked below.
    QByteArray list = "a";
    while (list.size() < 12000) {
        list += toGbk(QStringLiteral(",艾欧尼亚"));
    }
    ASSERT_TRUE(writeSettingBytes(path, kSection, QStringLiteral("服务器列表"), list));
    const QByteArray read = readSettingBytes(path, kSection, QStringLiteral("服务器列表"));
    EXPECT_LE(read.size(), kSettingValueLimit);
    // One byte may be missing, because a two-byte character that would cross the limit is left out
    // whole.
    EXPECT_GE(read.size(), kSettingValueLimit - 1);
    EXPECT_TRUE(list.startsWith(read));
    // A half character at the end would decode to the replacement character U+FFFD.
    EXPECT_FALSE(readSetting(path, kSection, QStringLiteral("服务器列表")).contains(QChar(0xFFFD)));

    // After a euro sign (one byte) the characters start at odd offsets; the cut
    // keeps all 5,119 that fit.
    QByteArray euro = "\x80";
    for (int i = 0; i < 6000; ++i) {
        euro += toGbk(QStringLiteral("中"));
    }
    ASSERT_TRUE(writeSettingBytes(path, kSection, QStringLiteral("服务器列表"), euro));
    // One byte plus 5,119 characters of two bytes makes 10,239, which fills the limit with no half
    // character left over.
    EXPECT_EQ(readSettingBytes(path, kSection, QStringLiteral("服务器列表")),
              euro.left(kSettingValueLimit));
    // Escapes count as the bytes they stand for.
    const QByteArray breaks(kSettingValueLimit + 5, '\n');
    ASSERT_TRUE(writeSettingBytes(path, kSection, QStringLiteral("服务器列表"), breaks));
    EXPECT_EQ(readSettingBytes(path, kSection, QStringLiteral("服务器列表")),
              breaks.left(kSettingValueLimit));
}

// A write that cannot finish (here: the file size limit, as on a full disk)
// leaves the old file whole and no temporary file behind.
TEST_F(SettingsTest, FailedWriteKeepsTheOldFile) {
    ASSERT_TRUE(writeSetting(path, kSection, QStringLiteral("账号"), QStringLiteral("alice")));
    ASSERT_TRUE(writeSetting(path, kSection, QStringLiteral("协议"), QStringLiteral("同意")));
    const QByteArray before = fileBytes();

    struct rlimit saved;
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    // Writing past the limit raises SIGXFSZ, which ends the process by default. With the signal
    // ignored the write call fails with an error instead, and that is the case to test.
    const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit small = saved;
    // The limit equals the present size of the file. The new content is the old one plus a line,
    // so it cannot fit.
    small.rlim_cur = static_cast<rlim_t>(before.size());
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    const bool written =
        writeSetting(path, kSection, QStringLiteral("服务器列表"), QStringLiteral("艾欧尼亚"));
    // Limit and handler go back before the checks, since the limit holds for every file this
    // process writes, including a test log.
    setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, oldHandler);

    EXPECT_FALSE(written);
    EXPECT_EQ(fileBytes(), before);
    // Hidden files are listed too, so a leftover temporary file with a leading dot would be seen.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden),
              QStringList{QStringLiteral("config.ini")});
}

TEST_F(SettingsTest, FileModes) {
    // A strict umask makes the two cases differ: 0666 can then come just from setting the mode
    // explicitly, while the user's own file loses the bits for group and others and ends as 0600.
    // The mask is put back before the ASSERTs, which may leave the test early.
    const mode_t savedMask = ::umask(077);
    const QString shared = dir.filePath(QStringLiteral("marker.ini"));
    const bool sharedWritten =
        writeSetting(shared, QStringLiteral("系统配置"), QStringLiteral("IP地址"),
                     QStringLiteral("1.2.3.4"), FileSharing::everyUser);
    const bool ownWritten = writeSetting(path, kSection, QStringLiteral("账号"), "a");
    ::umask(savedMask);
    ASSERT_TRUE(sharedWritten);
    ASSERT_TRUE(ownWritten);
    // The machine-wide record is writable by every user whatever the umask;
    // the user's own file follows the umask.
    EXPECT_EQ(modeOf(shared), 0666u);
    EXPECT_EQ(modeOf(path), 0600u);

    // A rewrite keeps the mode the file has.
    ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), 0640), 0);
    // The value differs from the stored one on purpose, because an unchanged value would not write
    // at all and would prove nothing about the mode.
    ASSERT_TRUE(writeSetting(path, kSection, QStringLiteral("账号"), "b"));
    EXPECT_EQ(modeOf(path), 0640u);
    // A record left by an older version with a narrower mode is widened by its owner.
    ASSERT_EQ(::chmod(QFile::encodeName(shared).constData(), 0644), 0);
    ASSERT_TRUE(writeSetting(shared, QStringLiteral("系统配置"), QStringLiteral("IP地址"),
                             QStringLiteral("5.6.7.8"), FileSharing::everyUser));
    EXPECT_EQ(modeOf(shared), 0666u);
}

// Settings files may sit in a folder every user can write; a link planted
// there must neither be read through nor written through.
TEST_F(SettingsTest, SymbolicLinksAreNeverFollowed) {
    for (const FileSharing sharing : {FileSharing::everyUser, FileSharing::ownUser}) {
        const QString victim = dir.filePath(QStringLiteral("victim.ini"));
        const QString link = dir.filePath(QStringLiteral("marker.ini"));
        // The second round finds both files from the first, and creating a link fails when its
        // name is taken.
        QFile::remove(victim);
        QFile::remove(link);
        ASSERT_TRUE(writeSetting(victim, QStringLiteral("系统配置"), QStringLiteral("IP地址"),
                                 QStringLiteral("victim")));
        const QByteArray victimBytes = contentOf(victim);
        ASSERT_TRUE(QFile::link(victim, link));

        // The victim does hold this key, so reading through the link would give "victim".
        EXPECT_EQ(readSetting(link, QStringLiteral("系统配置"), QStringLiteral("IP地址")), "");
        // The write succeeds by putting a regular file where the link was; the checks after it
        // show that the victim kept its bytes and the name is no link any more.
        ASSERT_TRUE(writeSetting(link, QStringLiteral("系统配置"), QStringLiteral("IP地址"),
                                 QStringLiteral("1.2.3.4"), sharing));
        EXPECT_EQ(contentOf(victim), victimBytes);
        EXPECT_FALSE(QFileInfo(link).isSymLink());
        EXPECT_EQ(readSetting(link, QStringLiteral("系统配置"), QStringLiteral("IP地址")),
                  "1.2.3.4");
    }
    // Something that is no regular file reads as missing, without blocking.
    const QString pipe = dir.filePath(QStringLiteral("pipe.ini"));
    // Opening a pipe for reading normally waits until someone opens it for writing, so a plain
    // open would hang the test here.
    ASSERT_EQ(::mkfifo(QFile::encodeName(pipe).constData(), 0666), 0);
    EXPECT_EQ(readSetting(pipe, kSection, QStringLiteral("账号")), "");
}

// In a shared sticky folder (like /var/tmp) a user may not replace another
// user's file, so the second user's write goes into the existing record in
// place; a link planted there is still not written through.
TEST_F(SettingsTest, AnotherUserWritesTheSharedRecordInPlace) {
    // Changing to another user id needs root, so the test is skipped otherwise.
    if (::geteuid() != 0) {
        GTEST_SKIP() << "needs root to act as a second user";
    }
    const QString shared = dir.filePath(QStringLiteral("shared"));
    // QTemporaryDir makes its folder for the owner alone; the second user must be able to pass
    // through it to reach the shared one.
    ASSERT_EQ(::chmod(QFile::encodeName(dir.path()).constData(), 0755), 0);
    ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("shared")));
    // With the sticky bit, a file can be renamed or removed by its owner, the folder's owner or
    // root, though everyone may create files. Replacing the record by a rename is therefore closed
    // to the second user.
    ASSERT_EQ(::chmod(QFile::encodeName(shared).constData(), 01777), 0);
    const QString marker = shared + QStringLiteral("/marker.ini");
    const QString victim = shared + QStringLiteral("/victim.ini");
    ASSERT_TRUE(writeSetting(marker, QStringLiteral("系统配置"), QStringLiteral("IP地址"),
                             QStringLiteral("first"), FileSharing::everyUser));
    ASSERT_TRUE(writeSetting(victim, kSection, QStringLiteral("账号"), QStringLiteral("root")));

    // Runs a step in a child process, since giving up root cannot be undone in this one. The group
    // is changed first because after setuid the process may no longer do it. The result comes back
    // as the exit status, and _exit leaves without running the parent's exit handlers or test
    // reporting. A child that dies from a signal counts as failed.
    const auto asNobody = [](const std::function<bool()>& step) {
        const pid_t child = ::fork();
        if (child == 0) {
            ::_exit(::setgid(65534) == 0 && ::setuid(65534) == 0 && step() ? 0 : 1);
        }
        int status = 0;
        ::waitpid(child, &status, 0);
        return WIFEXITED(status) && WEXITSTATUS(status) == 0;
    };
    EXPECT_TRUE(asNobody([&] {
        return writeSetting(marker, QStringLiteral("系统配置"), QStringLiteral("IP地址"),
                            QStringLiteral("second"), FileSharing::everyUser);
    }));
    EXPECT_EQ(readSetting(marker, QStringLiteral("系统配置"), QStringLiteral("IP地址")), "second");
    // The owner is still root although the second user wrote the value, so the file was written in
    // place and not replaced.
    EXPECT_EQ(QFileInfo(marker).ownerId(), 0u);
    EXPECT_EQ(modeOf(marker), 0666u);
    // The second user's write must not leave a temporary file in the shared folder either.
    EXPECT_EQ(QDir(shared).entryList(QDir::Files | QDir::Hidden),
              (QStringList{QStringLiteral("marker.ini"), QStringLiteral("victim.ini")}));

    // A link in its place, owned by someone else, is not written through even
    // where the victim itself would let this user write.
    ASSERT_TRUE(QFile::remove(marker));
    ASSERT_TRUE(QFile::link(victim, marker));
    ASSERT_EQ(::chmod(QFile::encodeName(victim).constData(), 0666), 0);
    const QByteArray victimBytes = contentOf(victim);
    // Both ways are closed here: the sticky folder keeps this user from replacing root's link, and
    // the link is not followed. The write has to report failure.
    EXPECT_FALSE(asNobody([&] {
        return writeSetting(marker, QStringLiteral("系统配置"), QStringLiteral("IP地址"),
                            QStringLiteral("third"), FileSharing::everyUser);
    }));
    EXPECT_EQ(contentOf(victim), victimBytes);
    EXPECT_TRUE(QFileInfo(marker).isSymLink());
}

TEST_F(SettingsTest, EachWorkingDirectoryHasItsOwnFile) {
    // The working folder belongs to the whole process, so it is restored at the end for the tests
    // that follow.
    const QString before = QDir::currentPath();
    QDir(dir.path()).mkpath(QStringLiteral("one"));
    QDir(dir.path()).mkpath(QStringLiteral("two"));
    QDir::setCurrent(dir.filePath(QStringLiteral("one")));
    writeSetting(settingsFilePath(), kSection, QStringLiteral("账号"), QStringLiteral("alice"));
    QDir::setCurrent(dir.filePath(QStringLiteral("two")));
    // The path follows the working folder at the time of the call, so the name alice stored under
    // one is not seen from two.
    EXPECT_EQ(settingsFilePath(), dir.filePath(QStringLiteral("two/config.ini")));
    EXPECT_EQ(readSetting(settingsFilePath(), kSection, QStringLiteral("账号")), "");
    QDir::setCurrent(before);
}

TEST_F(SettingsTest, ProgramFilesSitBesideTheExecutableUnlessInstalled) {
    const QString prefix = dir.filePath(QStringLiteral("usr"));
    const QString bin = prefix + QStringLiteral("/bin");
    ASSERT_TRUE(QDir().mkpath(bin));
    // A share folder without tovalin in it is still a build tree.
    ASSERT_TRUE(QDir().mkpath(prefix + QStringLiteral("/share/other")));
    // The program counts as installed when its data folder exists beside bin, so the same bin
    // gives two answers in this test, before and after that folder is made.
    const ProgramFiles beside = programFiles(bin);
    EXPECT_FALSE(beside.installed);
    EXPECT_EQ(beside.dataDir, bin);
    EXPECT_EQ(beside.moduleDir, bin);
    EXPECT_EQ(beside.deploymentFile, bin + QStringLiteral("/deployment.ini"));

    ASSERT_TRUE(QDir().mkpath(prefix + QStringLiteral("/share/tovalin/picture")));
    const ProgramFiles installed = programFiles(bin);
    EXPECT_TRUE(installed.installed);
    EXPECT_EQ(installed.dataDir, prefix + QStringLiteral("/share/tovalin"));
    // Just the start and the end of the module folder are checked, and what lies between them is
    // left open.
    EXPECT_TRUE(installed.moduleDir.startsWith(prefix + QStringLiteral("/lib/")))
        << installed.moduleDir.toStdString();
    EXPECT_TRUE(installed.moduleDir.endsWith(QStringLiteral("/tovalin")));
    // Installed, deployment.ini is the machine's, outside the program's folders.
    EXPECT_TRUE(installed.deploymentFile.endsWith(QStringLiteral("/tovalin/deployment.ini")));
    EXPECT_FALSE(installed.deploymentFile.startsWith(prefix));
}

TEST_F(SettingsTest, FontFilesAreOnlyThoseInFront) {
    // Without front/ every font is the system's own, from its package.
    EXPECT_EQ(windowFontFiles(dir.path()), QStringList({QString(), QString(), QString()}));
    // This needs the three font packages on the machine that runs the tests.
    for (const char* packaged : {"/usr/share/fonts/truetype/smiley-sans/SmileySans-Oblique.ttf",
                                 "/usr/share/fonts/truetype/lxgw-wenkai/LXGWWenKai-Regular.ttf",
                                 "/usr/share/fonts/truetype/wqy/wqy-microhei.ttc"}) {
        EXPECT_TRUE(QFileInfo(QString::fromLatin1(packaged)).isFile()) << packaged;
    }
    ASSERT_TRUE(QDir(dir.path()).mkpath(QStringLiteral("front")));
    // The content comes from another font, so the match goes by file name. It fills the second of
    // the three places, and the empty ones stand for fonts taken from the system.
    const QString copy = dir.filePath(QStringLiteral("front/LXGWWenKai-Regular.ttf"));
    ASSERT_TRUE(
        QFile::copy(QStringLiteral("/usr/share/fonts/truetype/wqy/wqy-microhei.ttc"), copy));
    EXPECT_EQ(windowFontFiles(dir.path()), QStringList({QString(), copy, QString()}));
}

TEST_F(SettingsTest, UserSettingsFolderIsPrivateAndHoldsTheKey) {
    const QString expected = dir.filePath(QStringLiteral("xdg/tovalin"));
    // Makes sure that the call below creates the folder, so that the mode checked is the one it
    // sets.
    ASSERT_FALSE(QFileInfo::exists(expected));
    EXPECT_EQ(userSettingsDir(), expected);
    EXPECT_EQ(modeOf(expected), 0700u);
    ASSERT_TRUE(writeSetting(expected + QStringLiteral("/config.ini"), kSection,
                             QStringLiteral("协议"), QStringLiteral("同意")));
    EXPECT_EQ(userSettingsDir(), expected); // a second call keeps what is there
    EXPECT_EQ(
        readSetting(expected + QStringLiteral("/config.ini"), kSection, QStringLiteral("协议")),
        QStringLiteral("同意"));
    // The key lies in the same folder and so shares its protection from other users.
    EXPECT_EQ(QFileInfo(rememberKeyPath()).absolutePath(), expected);
    // Without XDG_CONFIG_HOME the folder is under the home folder.
    const QByteArray realHome = qgetenv("HOME");
    qunsetenv("XDG_CONFIG_HOME");
    qputenv("HOME", dir.filePath(QStringLiteral("home")).toUtf8());
    const QString home = userSettingsDir();
    qputenv("HOME", realHome);
    EXPECT_EQ(home, dir.filePath(QStringLiteral("home/.config/tovalin")));
    EXPECT_EQ(modeOf(home), 0700u);
}

TEST_F(SettingsTest, RememberKeyFolderIsCreatedPrivate) {
    // Sealing a password is the first thing done here, so the folder must be made private on this
    // way in as well, without a call to userSettingsDir before it.
    ASSERT_FALSE(protectPassword(QStringLiteral("pw")).isEmpty());
    EXPECT_EQ(modeOf(dir.filePath(QStringLiteral("xdg/tovalin"))), 0700u);
}

TEST_F(SettingsTest, RememberedPasswordIsNeverInClearAndRoundTrips) {
    const QString password = QStringLiteral("s3cret密码");
    const QString sealed = protectPassword(password);
    ASSERT_FALSE(sealed.isEmpty());
    ASSERT_TRUE(writeSetting(path, kSection, QStringLiteral("密码"), sealed));
    // The ASCII part of the password has the same bytes in GBK, so a search for it would find a
    // password stored in clear.
    EXPECT_FALSE(fileBytes().contains("s3cret"));
    EXPECT_EQ(recoverPassword(readSetting(path, kSection, QStringLiteral("密码"))), password);
    EXPECT_NE(protectPassword(password), sealed); // fresh nonce each time
    EXPECT_EQ(protectPassword(QString()), "");
    EXPECT_EQ(recoverPassword(QString()), "");
    // Text that was not made by protectPassword gives an empty password and not the text itself.
    EXPECT_EQ(recoverPassword(QStringLiteral("plain")), "");
    // Any changed byte of the sealed form is refused.
    const QString prefix = sealed.left(sealed.indexOf(':') + 1);
    QByteArray bytes = QByteArray::fromBase64(sealed.mid(prefix.size()).toLatin1());
    for (qsizetype i : {qsizetype(0), bytes.size() / 2, bytes.size() - 1}) {
        QByteArray changed = bytes;
        // Flips one bit in the first, the middle and the last byte in turn, each time in a fresh
        // copy.
        changed[i] = static_cast<char>(changed[i] ^ 0x01);
        EXPECT_EQ(recoverPassword(prefix + QString::fromLatin1(changed.toBase64())), "") << i;
    }
    // The key file exists by now, because sealing created it.
    const QFileDevice::Permissions perms = QFile::permissions(rememberKeyPath());
    EXPECT_FALSE(perms & (QFile::ReadGroup | QFile::ReadOther | QFile::WriteOther));
}

TEST(StyledBox, ConfigureRules) {
    StyledBoxSettings s;
    EXPECT_EQ(s.okCaption, QStringLiteral("确定"));
    EXPECT_EQ(s.cancelCaption, QStringLiteral("取消"));
    EXPECT_EQ(s.fontFamily, QStringLiteral("黑体"));
    EXPECT_EQ(s.pointSize, 10);
    // The size 11 means "keep the present size", so 10 remains although the other settings change.
    s.configure(QStringLiteral("方正兰亭超细黑简体"), 11, true, false, QStringLiteral("已读"),
                QStringLiteral("忽略"));
    EXPECT_EQ(s.pointSize, 10); // 11 keeps the size
    EXPECT_TRUE(s.bold);
    EXPECT_FALSE(s.italic);
    EXPECT_EQ(s.okCaption, QStringLiteral("已读"));
    // Empty texts keep the font and the captions set before, and false does not take back bold, so
    // a second call changes just what it names.
    s.configure(QString(), 14, false, true, QString(), QString());
    EXPECT_EQ(s.fontFamily, QStringLiteral("方正兰亭超细黑简体"));
    EXPECT_EQ(s.pointSize, 14);
    EXPECT_TRUE(s.bold); // stays on
    EXPECT_TRUE(s.italic);
    EXPECT_EQ(s.okCaption, QStringLiteral("已读"));
    EXPECT_EQ(s.cancelCaption, QStringLiteral("忽略"));
}

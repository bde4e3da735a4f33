#include "core/gbk.h"
#include "core/password_protect.h"
#include "core/session.h"
#include "core/settings_file.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace tovalin;

namespace {

const QString kSection = QStringLiteral("配置");

class SettingsTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        qputenv("XDG_CONFIG_HOME", dir.filePath(QStringLiteral("xdg")).toUtf8());
        path = dir.filePath(QStringLiteral("config.ini"));
    }
    QByteArray fileBytes() const {
        QFile f(path);
        f.open(QIODevice::ReadOnly);
        return f.readAll();
    }
    QTemporaryDir dir;
    QString path;
};

} // namespace

TEST_F(SettingsTest, MissingFileSectionOrKeyReadsEmpty) {
    EXPECT_EQ(readSetting(path, kSection, QStringLiteral("账号")), "");
    ASSERT_TRUE(writeSetting(path, kSection, QStringLiteral("账号"), QStringLiteral("alice")));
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
    EXPECT_TRUE(bytes.contains(toGbk(QStringLiteral("[配置]\r\n"))));
    EXPECT_TRUE(bytes.contains(toGbk(QStringLiteral("协议=同意\r\n"))));
    EXPECT_EQ(bytes.count(toGbk(QStringLiteral("账号="))), 1);
    // An empty value keeps the key.
    ASSERT_TRUE(writeSetting(path, kSection, QStringLiteral("账号"), QString()));
    EXPECT_TRUE(fileBytes().contains(toGbk(QStringLiteral("账号=\r\n"))));
}

TEST_F(SettingsTest, NamesIgnoreLeadingBlanksAndControlCharacters) {
    ASSERT_TRUE(writeSetting(path, kSection, QStringLiteral("账号"), QStringLiteral("alice")));
    EXPECT_EQ(readSetting(QStringLiteral("  ") + path, QStringLiteral(" \t配置"),
                          QStringLiteral("\n 账号")),
              "alice");
}

TEST_F(SettingsTest, AgreementMustBeExact) {
    ASSERT_TRUE(writeSettingBytes(path, kSection, QStringLiteral("协议"),
                                  toGbk(QStringLiteral("同意")) + " x"));
    EXPECT_NE(readSetting(path, kSection, QStringLiteral("协议")), QStringLiteral("同意"));
}

TEST_F(SettingsTest, LongValuesAreCutOnRead) {
    QByteArray list = "a";
    while (list.size() < 12000) {
        list += toGbk(QStringLiteral(",艾欧尼亚"));
    }
    ASSERT_TRUE(writeSettingBytes(path, kSection, QStringLiteral("服务器列表"), list));
    const QByteArray read = readSettingBytes(path, kSection, QStringLiteral("服务器列表"));
    EXPECT_LE(read.size(), kSettingValueLimit);
    EXPECT_GE(read.size(), kSettingValueLimit - 1);
    EXPECT_TRUE(list.startsWith(read));
    EXPECT_FALSE(readSetting(path, kSection, QStringLiteral("服务器列表")).contains(QChar(0xFFFD)));
}

TEST_F(SettingsTest, EachWorkingDirectoryHasItsOwnFile) {
    const QString before = QDir::currentPath();
    QDir(dir.path()).mkpath(QStringLiteral("one"));
    QDir(dir.path()).mkpath(QStringLiteral("two"));
    QDir::setCurrent(dir.filePath(QStringLiteral("one")));
    writeSetting(settingsFilePath(), kSection, QStringLiteral("账号"), QStringLiteral("alice"));
    QDir::setCurrent(dir.filePath(QStringLiteral("two")));
    EXPECT_EQ(settingsFilePath(), dir.filePath(QStringLiteral("two/config.ini")));
    EXPECT_EQ(readSetting(settingsFilePath(), kSection, QStringLiteral("账号")), "");
    QDir::setCurrent(before);
}

TEST_F(SettingsTest, RememberedPasswordIsNeverInClearAndRoundTrips) {
    const QString password = QStringLiteral("s3cret密码");
    const QString sealed = protectPassword(password);
    ASSERT_FALSE(sealed.isEmpty());
    ASSERT_TRUE(writeSetting(path, kSection, QStringLiteral("密码"), sealed));
    EXPECT_FALSE(fileBytes().contains("s3cret"));
    EXPECT_EQ(recoverPassword(readSetting(path, kSection, QStringLiteral("密码"))), password);
    EXPECT_NE(protectPassword(password), sealed); // fresh nonce each time
    EXPECT_EQ(protectPassword(QString()), "");
    EXPECT_EQ(recoverPassword(QString()), "");
    EXPECT_EQ(recoverPassword(QStringLiteral("plain")), "");
    // Any changed byte of the sealed form is refused.
    const QString prefix = sealed.left(sealed.indexOf(':') + 1);
    QByteArray bytes = QByteArray::fromBase64(sealed.mid(prefix.size()).toLatin1());
    for (qsizetype i : {qsizetype(0), bytes.size() / 2, bytes.size() - 1}) {
        QByteArray changed = bytes;
        changed[i] = static_cast<char>(changed[i] ^ 0x01);
        EXPECT_EQ(recoverPassword(prefix + QString::fromLatin1(changed.toBase64())), "") << i;
    }
    const QFileDevice::Permissions perms = QFile::permissions(rememberKeyPath());
    EXPECT_FALSE(perms & (QFile::ReadGroup | QFile::ReadOther | QFile::WriteOther));
}

TEST(StyledBox, ConfigureRules) {
    StyledBoxSettings s;
    EXPECT_EQ(s.okCaption, QStringLiteral("确定"));
    EXPECT_EQ(s.cancelCaption, QStringLiteral("取消"));
    EXPECT_EQ(s.fontFamily, QStringLiteral("黑体"));
    EXPECT_EQ(s.pointSize, 10);
    s.configure(QStringLiteral("方正兰亭超细黑简体"), 11, true, false, QStringLiteral("已读"),
                QStringLiteral("忽略"));
    EXPECT_EQ(s.pointSize, 10); // 11 keeps the size
    EXPECT_TRUE(s.bold);
    EXPECT_FALSE(s.italic);
    EXPECT_EQ(s.okCaption, QStringLiteral("已读"));
    s.configure(QString(), 14, false, true, QString(), QString());
    EXPECT_EQ(s.fontFamily, QStringLiteral("方正兰亭超细黑简体"));
    EXPECT_EQ(s.pointSize, 14);
    EXPECT_TRUE(s.bold); // stays on
    EXPECT_TRUE(s.italic);
    EXPECT_EQ(s.okCaption, QStringLiteral("已读"));
    EXPECT_EQ(s.cancelCaption, QStringLiteral("忽略"));
}

#pragma once

#include <QByteArray>
#include <QString>

namespace tovalin {

// INI profile files read and written one key at a time, GBK on disk.
// Missing files, sections and keys read as empty; at most 10,239 bytes of a
// value are returned. Writing creates the file and section as needed.
QString readSetting(const QString& filePath, const QString& section, const QString& key);
bool writeSetting(const QString& filePath, const QString& section, const QString& key,
                  const QString& value);

// Raw GBK forms of the same two operations.
QByteArray readSettingBytes(const QString& filePath, const QString& section, const QString& key);
bool writeSettingBytes(const QString& filePath, const QString& section, const QString& key,
                       const QByteArray& value);

// The user settings file: the current working directory + "/config.ini",
// evaluated at every use.
QString settingsFilePath();

inline constexpr qsizetype kSettingValueLimit = 10239;

} // namespace tovalin

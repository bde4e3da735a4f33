#pragma once

#include "local_file.h"

#include <QByteArray>
#include <QString>

namespace tovalin {

// INI profile files read and written one key at a time, GBK on disk.
// Missing files, sections and keys read as empty; values read exactly as
// stored, at most 10,239 bytes of them. Writing creates the file and section
// as needed and replaces the whole file at once. Section and key names match
// with ASCII letters folded. A value's percent signs and line breaks are
// stored as %25, %0D and %0A, so a value never spills onto a line of its own.
QString readSetting(const QString& filePath, const QString& section, const QString& key);
bool writeSetting(const QString& filePath, const QString& section, const QString& key,
                  const QString& value, FileSharing sharing = FileSharing::ownUser);

// Raw GBK forms of the same two operations.
QByteArray readSettingBytes(const QString& filePath, const QString& section, const QString& key);
bool writeSettingBytes(const QString& filePath, const QString& section, const QString& key,
                       const QByteArray& value, FileSharing sharing = FileSharing::ownUser);

// The user settings file: the current working directory + "/config.ini",
// evaluated at every use.
QString settingsFilePath();

inline constexpr qsizetype kSettingValueLimit = 10239;

} // namespace tovalin

/*
 * Finds each folder by probing two candidates in order and returning the first that holds a marker
 * file; nothing is cached, so a later call looks at the disk again.
 */
#include "kavimo/manualfolder.h"

#include <QDir>
#include <QFileInfo>

QString kavimoManualFolder(const QString& programFolder) {
    const QDir program(programFolder);
    const QString beside = QDir::cleanPath(program.filePath(QStringLiteral("help")));
    // From "/usr/bin" this gives "/usr/share/kavimo/help"; cleanPath resolves the ".." in the text
    // alone, without following links.
    const QString installed = QDir::cleanPath(program.filePath(QStringLiteral("../share/kavimo/help")));
    for (const QString& folder : {beside, installed})
        if (QFileInfo(QDir(folder).filePath(QStringLiteral("index.html"))).isFile()) return folder;
    return beside;
}

QString kavimoResourcesFolder(const QString& programFolder) {
    const QDir program(programFolder);
    const QString beside = QDir::cleanPath(programFolder);
    const QString installed = QDir::cleanPath(program.filePath(QStringLiteral("../share/kavimo")));
    for (const QString& folder : {beside, installed})
        if (QFileInfo(QDir(folder).filePath(QStringLiteral("dictionary"))).isFile()) return folder;
    return beside;
}

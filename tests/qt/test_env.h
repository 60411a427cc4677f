// Start of every Qt test program: offscreen unless told otherwise, with
// settings and caches in a folder of the run's own.
#pragma once

#include <QByteArray>
#include <QTemporaryDir>

inline void prepareTestEnvironment() {
    static QTemporaryDir home;
    qputenv("XDG_CONFIG_HOME", home.filePath("config").toUtf8());
    qputenv("XDG_CACHE_HOME", home.filePath("cache").toUtf8());
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
}

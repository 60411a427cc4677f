// The workbench as the benchmarks of its interactive paths start it: its
// settings in a folder of their own, offscreen unless a platform is named,
// message boxes answered at once and kept for the report.
#pragma once

#include "afxwin.h"
#include "mainfrm.h"
#include "msgbox.h"
#include "quvo.h"
#include "quvoview.h"

#include <QAbstractScrollArea>
#include <QApplication>
#include <QStringList>
#include <QTemporaryDir>

#include <memory>

class BenchWorkbench {
public:
    BenchWorkbench(int& argc, char** argv) {
        qputenv("XDG_CONFIG_HOME", home_.filePath("config").toUtf8());
        qputenv("XDG_CACHE_HOME", home_.filePath("cache").toUtf8());
        if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
            qputenv("QT_QPA_PLATFORM", "offscreen");
        app_ = std::make_unique<QApplication>(argc, argv);
        AfxInstallFramework();
        AfxInstallGuiMessageBoxHandler([this](const QString& text, unsigned) {
            boxes << text;
            return IDOK;
        });
    }
    QStringList boxes;

private:
    QTemporaryDir home_;
    std::unique_ptr<QApplication> app_;
};

inline void settle() {
    for (int i = 0; i < 5; ++i) {
        QCoreApplication::processEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

inline CMainFrame* mainFrame() { return dynamic_cast<CMainFrame*>(theApp.m_pMainWnd); }

inline CQuvoView* viewOf(CMDIChildWnd* frame) {
    return frame ? dynamic_cast<CQuvoView*>(frame->GetActiveView()) : nullptr;
}

// The Qt widgets behind the framework's windows. Each keeps a pointer back to
// its framework object, cleared when that object goes first.
#pragma once

#include "afxwin.h"

#include <QAbstractScrollArea>
#include <QMainWindow>
#include <QMdiSubWindow>
#include <QPointer>

class WndLink {
public:
    explicit WndLink(CWnd* owner) : m_owner(owner) {}
    virtual ~WndLink() = default;
    CWnd* owner() const { return m_owner; }
    void detach() { m_owner = nullptr; }

protected:
    CWnd* m_owner;
};

class MainFrameWidget : public QMainWindow, public WndLink {
public:
    explicit MainFrameWidget(CMDIFrameWnd* owner);
    ~MainFrameWidget() override;
    CMDIFrameWnd* frame() const { return static_cast<CMDIFrameWnd*>(m_owner); }

protected:
    void closeEvent(QCloseEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;
};

class ChildFrameWidget : public QMdiSubWindow, public WndLink {
public:
    explicit ChildFrameWidget(CMDIChildWnd* owner);
    ~ChildFrameWidget() override;
    CMDIChildWnd* frame() const { return static_cast<CMDIChildWnd*>(m_owner); }

protected:
    void closeEvent(QCloseEvent* event) override;
};

class ViewWidget : public QAbstractScrollArea, public WndLink {
public:
    explicit ViewWidget(CView* owner);
    ~ViewWidget() override;
    CView* view() const { return static_cast<CView*>(m_owner); }
    QSize sizeHint() const override;
    // The widget kept beside the viewport, in room taken from its right side.
    void setSidePanel(QWidget* panel);

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    bool viewportEvent(QEvent* event) override;

private:
    void placeSidePanel();
    bool m_panning = false;
    QPointF m_panStart;
    QPoint m_panBars;
    QPointer<QWidget> m_side;
};

// Mouse-message flags from a Qt event.
UINT AfxMouseFlags(const QMouseEvent* event);

class QAction;
// Runs the update handlers of a command's action against the routing target.
void AfxUpdateAction(QAction* action, UINT id, CCmdTarget* target);

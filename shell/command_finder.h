// Image > Find Command: a filter box over every entry of the menu bar; the
// entry chosen runs as if picked from its menu.
#pragma once

#include <QDialog>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <vector>

class QAction;
class QLineEdit;
class QListWidget;
class QMenu;
class QMenuBar;

class CommandFinder : public QDialog {
    Q_OBJECT

public:
    // Reads the entries of the bar as they stand now (each menu brought up
    // to date first, so the window list and the enabled states are current).
    // The entry that opened the finder (self) is left out.
    explicit CommandFinder(QMenuBar* bar, const QAction* self = nullptr, QWidget* parent = nullptr);

    // The entries that hold every word of the filter, as "Menu > Entry".
    void setFilter(const QString& text);
    QStringList shown() const;
    // The entry picked in the list (the first shown unless another was
    // chosen); null when none is shown or it is disabled.
    QAction* chosen() const;

    // The path of a menu text as the finder shows it: keys and "&" marks gone.
    static QString plainText(const QString& menuText);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    struct Entry {
        QString path;
        QPointer<QAction> action;
    };
    void collect(QMenu* menu, const QString& path, const QAction* self);
    void refill();

    std::vector<Entry> entries_;
    QLineEdit* filter_;
    QListWidget* list_;
};

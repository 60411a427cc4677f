/*
 * Walks the menu bar once at construction into a flat vector of paths and guarded action pointers,
 * then rebuilds the visible list from that vector whenever the filter text changes. Each list row
 * carries an index into the vector, which stays valid because the vector no longer changes after
 * construction. Nothing here triggers an action: accepting only closes the dialog, and chosen()
 * tells which action was picked.
 */
#include "command_finder.h"

#include "afxwin.h"

#include <QAction>
#include <QCoreApplication>
#include <QDialogButtonBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QVBoxLayout>

namespace {
// Holds the index into entries_; the row number won't do, since filtered-out entries leave gaps.
constexpr int kEntryRole = Qt::UserRole + 1;
}

CommandFinder::CommandFinder(QMenuBar* bar, const QAction* self, QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("commandFinder"));
    setWindowTitle(tr("Find Command"));
    auto* layout = new QVBoxLayout(this);
    auto* label = new QLabel(tr("Type part of a command's name, then press Enter to run it:"));
    layout->addWidget(label);
    filter_ = new QLineEdit;
    filter_->setObjectName(QStringLiteral("filter"));
    filter_->setClearButtonEnabled(true);
    label->setBuddy(filter_);
    layout->addWidget(filter_);
    list_ = new QListWidget;
    list_->setObjectName(QStringLiteral("commands"));
    list_->setMinimumWidth(420);
    layout->addWidget(list_);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
    buttons->button(QDialogButtonBox::Ok)->setText(tr("Run"));
    layout->addWidget(buttons);
    // With no enabled entry current, Run leaves the dialog open.
    connect(buttons, &QDialogButtonBox::accepted, this, [this] {
        if (chosen())
            accept();
    });
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(filter_, &QLineEdit::textChanged, this, [this] { refill(); });
    connect(list_, &QListWidget::itemActivated, this, [this] {
        if (chosen())
            accept();
    });
    // Up and Down in the box move through the list, so the hands stay on the keys.
    filter_->installEventFilter(this);

    // Top-level actions without a menu are passed over. Collecting has to come before refill(),
    // which reads entries_.
    if (bar)
        for (QAction* a : bar->actions())
            if (QMenu* m = a->menu())
                collect(m, plainText(a->text()), self);
    refill();
    filter_->setFocus();
}

// Cuts at the first tab, then drops each "&" but keeps the character after it: "&Open\tCtrl+O"
// gives "Open", and "A && B" gives "A & B". A lone "&" at the very end stays.
QString CommandFinder::plainText(const QString& menuText) {
    QString t = menuText.section(QLatin1Char('\t'), 0, 0);
    QString out;
    for (qsizetype i = 0; i < t.size(); ++i) {
        if (t[i] == QLatin1Char('&') && i + 1 < t.size())
            ++i;
        out += t[i];
    }
    return out;
}

void CommandFinder::collect(QMenu* menu, const QString& path, const QAction* self) {
    // The menus are filled when they open; opening them here fills them now.
    QMetaObject::invokeMethod(menu, "aboutToShow");
    for (QAction* a : menu->actions()) {
        if (a->isSeparator() || a == self)
            continue;
        const QString here = path + QStringLiteral(" > ") + plainText(a->text());
        if (QMenu* sub = a->menu()) {
            // A submenu adds only its children, with its own title in their path.
            collect(sub, here, self);
            continue;
        }
        // Skipped only when it has neither an id nor a text.
        if (a->property("quvoCommandId").toUInt() == 0 && a->text().isEmpty())
            continue;
        entries_.push_back({here, a});
    }
}

void CommandFinder::refill() {
    const QStringList words = filter_->text().split(QLatin1Char(' '), Qt::SkipEmptyParts);
    list_->clear();
    for (std::size_t i = 0; i < entries_.size(); ++i) {
        const Entry& e = entries_[i];
        // The QPointer turns null once its action is deleted.
        if (!e.action)
            continue;
        // Words may match in any order and anywhere in the path, menu names included; an empty
        // filter matches everything.
        bool all = true;
        for (const QString& w : words)
            all = all && e.path.contains(w, Qt::CaseInsensitive);
        if (!all)
            continue;
        QString text = e.path;
        const QKeySequence key = e.action->shortcut();
        if (!key.isEmpty())
            text += QStringLiteral("    (") + key.toString(QKeySequence::NativeText) + QLatin1Char(')');
        auto* item = new QListWidgetItem(text, list_);
        item->setData(kEntryRole, static_cast<int>(i));
        // Disabled commands stay listed, so they can be found, but chosen() refuses them.
        if (!e.action->isEnabled())
            item->setFlags(item->flags() & ~Qt::ItemIsEnabled);
        if (!e.action->statusTip().isEmpty())
            item->setToolTip(e.action->statusTip());
    }
    // Makes the first enabled row current, so Enter works without touching the list.
    for (int r = 0; r < list_->count(); ++r)
        if (list_->item(r)->flags() & Qt::ItemIsEnabled) {
            list_->setCurrentRow(r);
            break;
        }
}

void CommandFinder::setFilter(const QString& text) { filter_->setText(text); }

QStringList CommandFinder::shown() const {
    QStringList out;
    for (int r = 0; r < list_->count(); ++r)
        out << entries_[static_cast<std::size_t>(list_->item(r)->data(kEntryRole).toInt())].path;
    return out;
}

QAction* CommandFinder::chosen() const {
    const QListWidgetItem* item = list_->currentItem();
    if (!item || !(item->flags() & Qt::ItemIsEnabled))
        return nullptr;
    QAction* a = entries_[static_cast<std::size_t>(item->data(kEntryRole).toInt())].action;
    // Asked again of the action itself, which may have been deleted or disabled since the list was
    // filled.
    return a && a->isEnabled() ? a : nullptr;
}

bool CommandFinder::eventFilter(QObject* watched, QEvent* event) {
    if (watched == filter_ && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_Up || key == Qt::Key_Down || key == Qt::Key_PageUp || key == Qt::Key_PageDown) {
            // The list handles the key while the focus stays in the filter box.
            QCoreApplication::sendEvent(list_, event);
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

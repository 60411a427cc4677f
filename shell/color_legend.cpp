/*
 * Builds the legend as a child of the view, together with a small button that takes its place
 * while it is hidden. Each of the two has its own CornerKeeper, an event filter on the view that
 * moves it whenever the view is resized or shown. The clicks only swap which of the two is
 * visible, so both live as long as the view.
 */
#include "color_legend.h"

#include <QAbstractScrollArea>
#include <QEvent>

#include <algorithm>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

// Keeps a widget in the view's top right corner as the view changes size.
class CornerKeeper : public QObject {
public:
    // Being a child of the widget it places, the keeper is deleted with it, and Qt then drops the
    // event filter.
    CornerKeeper(QWidget* legend, QWidget* view) : QObject(legend), legend_(legend) { view->installEventFilter(this); }

    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Resize || event->type() == QEvent::Show)
            place(static_cast<QWidget*>(watched));
        // The event goes on to the view, which still has to handle its own resize.
        return false;
    }
    // Sizes the widget first, since its width sets the position. In a view 400 wide a legend of
    // 150 lands at x = 244; in one 100 wide it stops at 0 and is cut off on the right.
    void place(QWidget* view) {
        legend_->adjustSize();
        legend_->move(std::max(0, view->width() - legend_->width() - 6), 6);
    }

private:
    QWidget* legend_;
};

// Both values go in with one arg() call, so a percent sign in the text is not taken for a place
// marker. The text is used as HTML, without escaping.
QString swatch(const char* colour, const QString& text) {
    return QStringLiteral("<tr><td><span style=\"background-color:%1\">&nbsp;&nbsp;&nbsp;&nbsp;</span></td>"
                          "<td>%2</td></tr>")
        .arg(QLatin1String(colour), text);
}

}  // namespace

QWidget* attachColorLegend(QWidget* widget) {
    // On the viewport, so that it never hides the scroll bars.
    auto* area = qobject_cast<QAbstractScrollArea*>(widget);
    QWidget* view = area ? area->viewport() : widget;
    // A legend the user has hidden is found too and stays hidden.
    if (auto* existing = view->findChild<QFrame*>(QStringLiteral("colorLegend"), Qt::FindDirectChildrenOnly))
        return existing;
    auto* legend = new QFrame(view);
    legend->setObjectName(QStringLiteral("colorLegend"));
    legend->setFrameShape(QFrame::StyledPanel);
    legend->setAutoFillBackground(true);
    legend->setToolTip(QObject::tr("Colour classes of Color1; the \u00d7 button hides this legend"));

    QFont small = legend->font();
    small.setPointSizeF(small.pointSizeF() * 0.85);
    auto* title = new QLabel(QObject::tr("<b>Color1</b> (7 x 7 likeness)"));
    auto* text = new QLabel(QStringLiteral("<table cellspacing=\"2\">") +
                            swatch("#00c000", QObject::tr("coherent: above 95 %")) +
                            swatch("#c00000", QObject::tr("fairly coherent: 89 to 95 %")) +
                            swatch("#808080", QObject::tr("not coherent: 88 % or less")) +
                            QObject::tr("</table>brighter: higher local mean"));
    for (QLabel* label : {title, text}) {
        label->setTextFormat(Qt::RichText);
        label->setFont(small);
    }

    auto* hide = new QToolButton;
    hide->setObjectName(QStringLiteral("hideLegend"));
    hide->setText(QStringLiteral("\u00d7"));
    hide->setAutoRaise(true);
    hide->setToolTip(QObject::tr("Hide the legend"));
    // Hidden, it leaves a small button in the corner that brings it back.
    auto* show = new QToolButton(view);
    show->setObjectName(QStringLiteral("showLegend"));
    show->setText(QObject::tr("Legend"));
    show->setToolTip(QObject::tr("Show the legend of the Color1 classes"));
    show->hide();
    // The button hangs on the view, not on the legend, because hiding the legend hides its
    // children as well.
    auto* showKeeper = new CornerKeeper(show, view);
    QObject::connect(hide, &QToolButton::clicked, legend, [legend, show, showKeeper, view] {
        legend->hide();
        showKeeper->place(view);
        show->show();
    });
    // The keeper moves the legend while it is hidden too, so it reappears in the right corner.
    QObject::connect(show, &QToolButton::clicked, legend, [legend, show] {
        show->hide();
        legend->show();
    });

    auto* column = new QVBoxLayout(legend);
    column->setContentsMargins(6, 2, 2, 4);
    column->setSpacing(0);
    auto* head = new QHBoxLayout;
    head->addWidget(title);
    head->addStretch();
    head->addWidget(hide);
    column->addLayout(head);
    column->addWidget(text);

    auto* keeper = new CornerKeeper(legend, view);
    // The view may already be visible and send no event soon, so the first placing is done by
    // hand.
    keeper->place(view);
    legend->show();
    return legend;
}

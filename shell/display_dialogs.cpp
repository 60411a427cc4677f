/*
 * Builds the dialogs that choose a display range and a pixel size, and paints the colour bar and
 * the scale bar that accompany a picture. Both dialogs follow one path: the static ask runs a
 * dialog modally, the accept override turns the fields into chosen_ and closes only when they are
 * valid, and ask returns the result, or nothing on cancel. The range dialog works out its ranges
 * and histogram bins once, at construction, and later edits move only the marks. ColourBar has one
 * drawing routine for the screen and for the exported picture. attachScaleBar finds, creates,
 * updates or deletes the one ScaleBar of a view.
 */
#include "display_dialogs.h"

#include "analysis.h"
#include "number_input.h"

#include <QAbstractScrollArea>
#include <QCheckBox>
#include <QColorDialog>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QIcon>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPixmap>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>
#include <charconv>
#include <cmath>

namespace {

QString number(double v) { return QString::fromStdString(quvo::formatNumber(v)); }

// Four significant digits (or as many as asked), the decimal point whatever the locale.
QString shortNumber(double v, int digits = 4) {
    char text[64];
    // The general format changes to an exponent once the digits run out: with 4 digits 12345.678
    // becomes "1.235e+04", while with 5 digits 65535 stays "65535".
    const auto [end, ec] = std::to_chars(text, text + sizeof text, v, std::chars_format::general, digits);
    // to_chars writes no terminating zero, so the length has to come from the end pointer.
    return ec == std::errc() ? QString::fromLatin1(text, static_cast<int>(end - text)) : QStringLiteral("?");
}

// The line that says why an entry is refused, then OK and Cancel.
QLabel* addProblemAndButtons(QDialog* dialog, QVBoxLayout* layout) {
    // The label and the buttons are made without a parent; they belong to the dialog once they are
    // in its layout, so the layout must already be installed on the dialog.
    auto* problem = new QLabel;
    problem->setObjectName(QStringLiteral("problem"));
    layout->addWidget(problem);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
    layout->addWidget(buttons);
    // QDialog::accept is virtual, so OK reaches the accept override of the dialog passed in, which
    // may refuse the entry and keep the dialog open.
    QObject::connect(buttons, &QDialogButtonBox::accepted, dialog, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, dialog, &QDialog::reject);
    return problem;
}

}  // namespace

// The values' histogram over the span worth seeing (the Auto range widened a
// little, with the range the dialog opened with), counts on a logarithmic
// scale so that a bin of a few values shows beside one of thousands, and the
// chosen range marked (at the edge when it reaches beyond the span).
class RangeHistogram : public QWidget {
public:
    // The values' Auto and full range come from the dialog, which has them.
    RangeHistogram(const Farray& values, const std::optional<quvo::DisplayRange>& automatic,
                   const std::optional<quvo::DisplayRange>& full, const std::optional<quvo::DisplayRange>& current,
                   QWidget* parent)
        : QWidget(parent) {
        // Both ranges are needed for a span. Without one no bins are counted, and the dialog
        // leaves out the labels for the span's ends as well.
        if (automatic && full)
            span_ = quvo::histogramSpan(*automatic, *full, current);
        if (span_)
            counts_ = quvo::valueHistogram(values, 128, *span_);
        setMinimumSize(320, 80);
        setObjectName(QStringLiteral("rangeHistogram"));
    }
    const std::optional<quvo::DisplayRange>& span() const { return span_; }
    const quvo::ValueHistogram& counts() const { return counts_; }
    // Moves only the two marks. The span and the bins stay as they were built, so typing in the
    // dialog never counts the values again. An empty range removes the marks.
    void mark(const std::optional<quvo::DisplayRange>& range) {
        range_ = range;
        update();
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.fillRect(rect(), palette().base());
        // With no bins only the background is painted, without marks. The bins are counted only
        // together with a span, which is why span_ can be dereferenced below without a test.
        if (counts_.counts.empty())
            return;
        // Starting at 1 keeps the divisor below at log 2 or more, even when no value falls into a
        // bin.
        std::uint64_t most = 1;
        for (std::uint64_t c : counts_.counts)
            most = std::max(most, c);
        const double top = std::log1p(static_cast<double>(most));
        const double lo = span_->lo, hi = span_->hi;
        const int w = width(), h = height();
        const int n = static_cast<int>(counts_.counts.size());
        p.setPen(Qt::NoPen);
        p.setBrush(palette().text());
        for (int i = 0; i < n; ++i) {
            const std::uint64_t c = counts_.counts[static_cast<std::size_t>(i)];
            if (c == 0)
                continue;
            // With a fullest bin of 1000 and a height of 80, a bin of 9 gives log1p(9) /
            // log1p(1000) = 0.333 and a bar 26 pixels high; on a linear scale it would be about
            // one pixel.
            const double f = std::log1p(static_cast<double>(c)) / top;
            // Both edges come from the same integer formula, so neighbouring bars meet without
            // gaps or overlap: at a width of 320 with 128 bins, bin 0 covers 0 to 2 and bin 1
            // covers 2 to 5.
            const int x0 = i * w / n, x1 = (i + 1) * w / n;
            const int bar = std::max(1, static_cast<int>(std::lround(f * (h - 2))));
            p.drawRect(x0, h - bar, std::max(1, x1 - x0), bar);
        }
        if (range_) {
            for (double v : {range_->lo, range_->hi}) {
                // An end outside the span is drawn dashed at the nearest edge. With a span of 0 to
                // 100 and a width of 320, a maximum of 150 is clamped to 1.0 and lands dashed on
                // column 319.
                const bool beyond = v < lo || v > hi;
                p.setPen(QPen(Qt::red, 2, beyond ? Qt::DashLine : Qt::SolidLine));
                const double at = std::clamp((v - lo) / (hi - lo), 0.0, 1.0);
                const int x = static_cast<int>(std::lround(at * (w - 1)));
                p.drawLine(x, 0, x, h);
            }
        }
    }

private:
    std::optional<quvo::DisplayRange> span_;
    quvo::ValueHistogram counts_;
    std::optional<quvo::DisplayRange> range_;
};

namespace {

// "12 values below 3.5", "1 value above 4100".
QString outside(std::uint64_t count, const char* where, double edge) {
    return QStringLiteral("%1 %2 %3 %4")
        .arg(count)
        .arg(count == 1 ? QStringLiteral("value") : QStringLiteral("values"))
        .arg(QLatin1String(where))
        .arg(shortNumber(edge));
}

}  // namespace

namespace {

// How many of the values are not finite, as a label named "nonFinite".
QLabel* nonFiniteLabel(const Farray& values) {
    const std::uint64_t holes = quvo::nonFiniteCount(values);
    auto* label = new QLabel(holes == 1 ? QStringLiteral("1 value not finite")
                                        : QStringLiteral("%1 values not finite").arg(holes));
    label->setObjectName(QStringLiteral("nonFinite"));
    return label;
}

}  // namespace

// The values are read only while the dialog is constructed; what is kept afterwards is ranges,
// counts and label texts. The full and automatic ranges are set in the initialiser list because
// the histogram, and the fields' first contents, need them in the body.
DisplayRangeDialog::DisplayRangeDialog(const Farray& values, const std::optional<quvo::DisplayRange>& current,
                                       QWidget* parent, const std::optional<FrameRanges>& allFrames,
                                       quvo::Rgb nonFinite)
    : QDialog(parent), nonFinite_(nonFinite), full_(quvo::fullRange(values)), auto_(quvo::autoRange(values)),
      allFrames_(allFrames) {
    setWindowTitle(QStringLiteral("Display Range"));
    auto* layout = new QVBoxLayout(this);
    auto* explanation = new QLabel(QStringLiteral(
        "The picture spans the values from the minimum (first colour) to the maximum (last colour). The "
        "values, the readout and every computation stay as they are."));
    explanation->setWordWrap(true);
    layout->addWidget(explanation);
    histogram_ = new RangeHistogram(values, auto_, full_, current, this);
    layout->addWidget(histogram_);
    if (const auto& span = histogram_->span()) {
        // The span's ends, and what lies beyond them.
        auto* ends = new QHBoxLayout;
        auto* below = new QLabel(outside(histogram_->counts().below, "below", span->lo));
        below->setObjectName(QStringLiteral("below"));
        auto* above = new QLabel(outside(histogram_->counts().above, "above", span->hi));
        above->setObjectName(QStringLiteral("above"));
        ends->addWidget(below);
        ends->addStretch();
        ends->addWidget(above);
        layout->addLayout(ends);
    }
    // Values no range shows: they take a colour of their own, chosen here.
    auto* holes = new QHBoxLayout;
    holes->addWidget(nonFiniteLabel(values));
    holes->addStretch();
    colourButton_ = new QPushButton(QStringLiteral("&Colour..."));
    colourButton_->setObjectName(QStringLiteral("nonFiniteColour"));
    colourButton_->setToolTip(QStringLiteral("The colour of the values that are not finite, in every colour map"));
    holes->addWidget(colourButton_);
    layout->addLayout(holes);
    // Has to come after the button is made, since it paints the swatch onto the button's icon.
    setNonFiniteColour(nonFinite_);
    connect(colourButton_, &QPushButton::clicked, this, [this] {
        const QColor c = QColorDialog::getColor(QColor(nonFinite_.r, nonFinite_.g, nonFinite_.b), this,
                                                QStringLiteral("Colour of Values Not Finite"));
        // Cancelling the colour dialog gives an invalid colour, and the earlier one then stays.
        if (c.isValid())
            setNonFiniteColour(quvo::Rgb{static_cast<unsigned char>(c.red()), static_cast<unsigned char>(c.green()),
                                         static_cast<unsigned char>(c.blue())});
    });
    auto* form = new QFormLayout;
    lo_ = new QLineEdit;
    lo_->setObjectName(QStringLiteral("minimum"));
    hi_ = new QLineEdit;
    hi_->setObjectName(QStringLiteral("maximum"));
    form->addRow(QStringLiteral("M&inimum:"), lo_);
    form->addRow(QStringLiteral("M&aximum:"), hi_);
    layout->addLayout(form);
    auto* presets = new QHBoxLayout;
    auto* autoButton = new QPushButton(QStringLiteral("A&uto"));
    autoButton->setObjectName(QStringLiteral("auto"));
    autoButton->setToolTip(QStringLiteral("The 0.1th to the 99.9th percentile of the finite values"));
    auto* fullButton = new QPushButton(QStringLiteral("&Full"));
    fullButton->setObjectName(QStringLiteral("full"));
    fullButton->setToolTip(QStringLiteral("The smallest to the largest finite value"));
    auto* resetButton = new QPushButton(QStringLiteral("&Reset"));
    resetButton->setObjectName(QStringLiteral("reset"));
    resetButton->setToolTip(QStringLiteral("No range: the picture as it was first shown"));
    presets->addWidget(autoButton);
    presets->addWidget(fullButton);
    presets->addWidget(resetButton);
    layout->addLayout(presets);
    if (allFrames_) {
        allFramesBox_ = new QCheckBox(QStringLiteral("A&ll frames"));
        allFramesBox_->setObjectName(QStringLiteral("allFrames"));
        allFramesBox_->setToolTip(QStringLiteral("Auto and Full over the values of every frame, not only this one"));
        layout->addWidget(allFramesBox_);
    }
    problem_ = addProblemAndButtons(this, layout);
    // The box exists only when ranges for all frames were given, so a true answer also means that
    // allFrames_ may be dereferenced in the two handlers below.
    const auto overAll = [this] { return allFramesBox_ && allFramesBox_->isChecked(); };
    connect(autoButton, &QPushButton::clicked, this, [this, overAll] { show(overAll() ? allFrames_->automatic : auto_); });
    connect(fullButton, &QPushButton::clicked, this, [this, overAll] { show(overAll() ? allFrames_->full : full_); });
    connect(resetButton, &QPushButton::clicked, this, [this] {
        // Calls the base accept directly, past the override, so that Reset works whatever the
        // fields hold. chosen_ is not touched; ask looks at reset_ to return no range.
        reset_ = true;
        QDialog::accept();
    });
    // Marks the range while it is being typed, and removes the marks as soon as either field does
    // not read as a number. The order of the two is not checked here, only in accept.
    auto edited = [this] {
        const auto lo = readNumber(lo_->text()), hi = readNumber(hi_->text());
        histogram_->mark(lo && hi ? std::optional(quvo::DisplayRange{*lo, *hi}) : std::nullopt);
    };
    // textEdited fires for the user's typing but not for setText, so filling the fields from show
    // does not come back through this handler; show sets the marks itself.
    connect(lo_, &QLineEdit::textEdited, this, edited);
    connect(hi_, &QLineEdit::textEdited, this, edited);
    // With no current range the fields open on the full range, so pressing OK straight away
    // chooses that range explicitly. Only Reset gives back none.
    show(current ? current : full_);
}

void DisplayRangeDialog::setNonFiniteColour(quvo::Rgb colour) {
    nonFinite_ = colour;
    QPixmap swatch(16, 16);
    swatch.fill(QColor(colour.r, colour.g, colour.b));
    colourButton_->setIcon(QIcon(swatch));
}

// Fills the fields and the marks from a preset; this is not the widget's own show. An empty range,
// as when a preset has none to offer, leaves the fields and marks as they are.
void DisplayRangeDialog::show(const std::optional<quvo::DisplayRange>& range) {
    if (!range)
        return;
    lo_->setText(number(range->lo));
    hi_->setText(number(range->hi));
    histogram_->mark(range);
}

// Closes the dialog only when both entries pass; each refusal sets the problem line and returns
// before the base accept, leaving chosen_ unchanged.
void DisplayRangeDialog::accept() {
    const auto lo = readNumber(lo_->text()), hi = readNumber(hi_->text());
    if (!lo || !hi) {
        problem_->setText(QStringLiteral("Minimum and maximum must be finite numbers."));
        return;
    }
    // Equal ends are refused too: 5 and 5 would leave a range of no width.
    if (!(*lo < *hi)) {
        problem_->setText(QStringLiteral("The minimum must be smaller than the maximum."));
        return;
    }
    chosen_ = quvo::DisplayRange{*lo, *hi};
    QDialog::accept();
}

// An empty result means the user cancelled, whereas a result whose range is empty means Reset.
// Callers must keep the two apart.
std::optional<DisplayRangeChoice> DisplayRangeDialog::ask(QWidget* parent, const Farray& values,
                                                          const std::optional<quvo::DisplayRange>& current,
                                                          const std::optional<FrameRanges>& allFrames,
                                                          quvo::Rgb nonFinite) {
    DisplayRangeDialog dialog(values, current, parent, allFrames, nonFinite);
    if (dialog.exec() != QDialog::Accepted)
        return std::nullopt;
    // Reset takes the range away and keeps the colour chosen.
    return DisplayRangeChoice{dialog.reset_ ? std::optional<quvo::DisplayRange>() : dialog.chosen(), dialog.nonFiniteColour()};
}

// ---- pixel size ---------------------------------------------------------------

namespace {

// The combo box is filled in this order and its index is used to look the unit up again, so both
// must go through this array. none stands first, which makes it the entry shown when no pixel size
// is known.
constexpr quvo::LengthUnit kUnits[] = {quvo::LengthUnit::none, quvo::LengthUnit::m, quvo::LengthUnit::mm,
                                       quvo::LengthUnit::um, quvo::LengthUnit::nm, quvo::LengthUnit::angstrom};

}  // namespace

PixelSizeDialog::PixelSizeDialog(const quvo::PixelSize& current, QWidget* parent, const Farray* values)
    : QDialog(parent) {
    setWindowTitle(QStringLiteral("Properties"));
    auto* layout = new QVBoxLayout(this);
    auto* form = new QFormLayout;
    width_ = new QLineEdit(current.known() ? number(current.width) : QStringLiteral("1"));
    width_->setObjectName(QStringLiteral("pixelWidth"));
    height_ = new QLineEdit(current.known() ? number(current.height) : QStringLiteral("1"));
    height_->setObjectName(QStringLiteral("pixelHeight"));
    unit_ = new QComboBox;
    unit_->setObjectName(QStringLiteral("unit"));
    for (quvo::LengthUnit u : kUnits)
        unit_->addItem(QString::fromUtf8(quvo::unitLabel(u)));
    for (int i = 0; i < static_cast<int>(std::size(kUnits)); ++i)
        if (current.known() && kUnits[i] == current.unit)
            unit_->setCurrentIndex(i);
    form->addRow(QStringLiteral("Pixel &width:"), width_);
    form->addRow(QStringLiteral("Pixel &height:"), height_);
    form->addRow(QStringLiteral("&Unit:"), unit_);
    layout->addLayout(form);
    if (values)
        layout->addWidget(nonFiniteLabel(*values));
    problem_ = addProblemAndButtons(this, layout);
}

void PixelSizeDialog::accept() {
    // A combo box without a selection reports -1, which is taken as entry 0, none.
    const quvo::LengthUnit unit = kUnits[std::max(0, unit_->currentIndex())];
    // With no unit the width and height are not read at all, so text in them that is not a number
    // cannot block OK.
    if (unit == quvo::LengthUnit::none) {
        chosen_ = {};
        QDialog::accept();
        return;
    }
    const auto w = readNumber(width_->text()), h = readNumber(height_->text());
    // The tests for a missing number come first, since the comparisons dereference both. Zero and
    // negative sizes are refused.
    if (!w || !h || !(*w > 0) || !(*h > 0)) {
        problem_->setText(QStringLiteral("Width and height must be numbers above 0."));
        return;
    }
    chosen_ = quvo::makePixelSize(*w, *h, unit);
    QDialog::accept();
}

// Returns nothing on cancel; a default pixel size is a real answer, given when the user chose no
// unit.
std::optional<quvo::PixelSize> PixelSizeDialog::ask(QWidget* parent, const quvo::PixelSize& current,
                                                    const Farray* values) {
    PixelSizeDialog dialog(current, parent, values);
    if (dialog.exec() != QDialog::Accepted)
        return std::nullopt;
    return dialog.chosen();
}

// ---- colour bar ---------------------------------------------------------------

namespace {

constexpr int kBarWidth = 16;
constexpr int kMargin = 6;

// Five significant digits: a 16-bit value in full.
QString barLabel(double v) { return shortNumber(v, 5); }

}  // namespace

ColourBar::ColourBar(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("colourBar"));
    // drawBar paints no background of its own. On screen Qt fills it because of this flag, and
    // picture fills its image with white itself.
    setAutoFillBackground(true);
}

void ColourBar::setContent(const ColourBarContent& content) {
    if (content == content_)
        return;
    content_ = content;
    // The unit's text can widen the size hint, so the layout has to be told as well as the paint
    // system.
    updateGeometry();
    update();
}

// Lists every mark of the scale, including those drawBar leaves out for lack of room.
QStringList ColourBar::labels() const {
    QStringList out;
    for (const quvo::BarTick& t : content_.scale.ticks)
        out << barLabel(t.value);
    return out;
}

QSize ColourBar::sizeHint() const {
    const QFontMetrics m(font());
    // As wide as the widest label there can be, so that the room beside the
    // picture stays put while the values change.
    const int label = std::max({m.horizontalAdvance(QStringLiteral("-0.0000e+00")),
                                m.horizontalAdvance(QStringLiteral("magnitude")), m.horizontalAdvance(content_.unit)});
    // The three margins stand left of the bar, between the bar and the labels, and right of the
    // labels; drawBar lays them out with the same constants, so the two must change together.
    return {kMargin * 3 + kBarWidth + label, 200};
}

void ColourBar::drawBar(QPainter& p, QRect area) const {
    const quvo::ColourTable& table = quvo::colourTable(content_.map);
    const QFontMetrics m(p.font());
    const int x = area.left() + kMargin;
    // Half a line of text is kept free above the bar, and below it too, because the labels of the
    // end marks are centred on its first and last rows.
    int top = area.top() + m.height() / 2 + kMargin;
    p.setPen(palette().windowText().color());
    if (!content_.unit.isEmpty()) {
        p.drawText(x, area.top() + kMargin + m.ascent(), content_.unit);
        top += m.height();
    }
    // Keeps at least two rows in an area that is too low, so the division by rows below is never
    // by zero.
    const int bottom = std::max(top + 1, area.bottom() - m.height() / 2 - kMargin);
    const int rows = bottom - top + 1;
    for (int y = top; y <= bottom; ++y) {
        // Maps a row to a table entry with the first colour at the bottom. With 512 rows the
        // bottom row gives 0 and the top row 511 * 256 / 512 = 255, so each entry fills two rows.
        const int i = std::clamp((bottom - y) * 256 / rows, 0, 255);
        const quvo::Rgb& c = table[static_cast<std::size_t>(i)];
        p.setPen(QColor(c.r, c.g, c.b));
        p.drawLine(x, y, x + kBarWidth - 1, y);
    }
    p.setPen(palette().windowText().color());
    p.drawRect(x, top, kBarWidth - 1, rows - 1);
    // Entry e of the table spans rows from the bottom: e * rows / 256 on.
    const std::vector<quvo::BarTick>& ticks = content_.scale.ticks;
    const auto rowOf = [&](double entry) {
        // Entry 0 comes out one row under the bar and is clamped back to the bottom row; entry 256
        // gives exactly the top row.
        const int y = bottom + 1 - static_cast<int>(std::lround(entry * rows / 256.0));
        return std::clamp(y, top, bottom);
    };
    // The ends first; a mark between them only where its label has room.
    std::vector<std::size_t> order;
    if (!ticks.empty()) {
        order.push_back(0);
        if (ticks.size() > 1)
            order.push_back(ticks.size() - 1);
        for (std::size_t i = 1; i + 1 < ticks.size(); ++i)
            order.push_back(i);
    }
    std::vector<int> taken;
    const int tx = x + kBarWidth + kMargin;
    for (std::size_t i : order) {
        const int y = rowOf(ticks[i].entry);
        // A mark closer than one line of text to one already drawn is dropped with its label. With
        // text 15 high and an end mark at row 190, a mark at row 180 is skipped and one at 170 is
        // drawn, if no other is near.
        if (std::any_of(taken.begin(), taken.end(), [&](int t) { return std::abs(t - y) < m.height(); }))
            continue;
        taken.push_back(y);
        p.drawLine(x + kBarWidth, y, x + kBarWidth + 3, y);
        p.drawText(tx, y + m.ascent() / 2 - 1, barLabel(ticks[i].value));
    }
}

void ColourBar::paintEvent(QPaintEvent*) {
    QPainter p(this);
    drawBar(p, rect());
}

QImage ColourBar::picture(int height) const {
    // The image can come out taller than asked, because 64 is the least height; withColourBar
    // allows for that.
    QImage img(sizeHint().width(), std::max(height, 64), QImage::Format_RGB32);
    img.fill(Qt::white);
    QPainter p(&img);
    // A painter on an image does not take over the widget's font. sizeHint measures with that
    // font, so the labels fit the image's width only if it is set here.
    p.setFont(font());
    drawBar(p, img.rect());
    return img;
}

// ---- scale bar -------------------------------------------------------------------

ScaleBar::ScaleBar(QWidget* parent) : QWidget(parent) {
    // attachScaleBar finds an existing bar by this name; if the two differed, each call would add
    // another bar.
    setObjectName(QStringLiteral("scaleBar"));
    // The bar lies over the picture, and this lets clicks and moves reach the view beneath it.
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void ScaleBar::setBar(int pixels, const QString& label) {
    if (pixels == pixels_ && label == label_)
        return;
    pixels_ = pixels;
    label_ = label;
    updateGeometry();
    update();
}

QSize ScaleBar::sizeHint() const {
    const QFontMetrics m(font());
    // The 6 is the bar's four rows plus one row of black edge above and one below, as paintEvent
    // draws them.
    return {std::max(pixels_, m.horizontalAdvance(label_)) + 2 * kMargin, m.height() + 6 + 2 * kMargin};
}

void ScaleBar::paintEvent(QPaintEvent*) {
    QPainter p(this);
    // A white bar edged in black, and its label on a pale ground, reads on
    // every colour map.
    const QFontMetrics m(font());
    const QRect text(kMargin, kMargin, m.horizontalAdvance(label_), m.height());
    p.fillRect(text.adjusted(-2, 0, 2, 0), QColor(255, 255, 255, 200));
    p.setPen(Qt::black);
    p.drawText(text, Qt::AlignLeft | Qt::AlignVCenter, label_);
    const QRect bar(kMargin, text.bottom() + 2, std::max(pixels_, 1), 4);
    p.fillRect(bar, Qt::white);
    // drawRect strokes one pixel past the width and height it is given. Shrinking by one and then
    // growing by one on every side puts the black edge just outside the white bar.
    p.drawRect(bar.adjusted(0, 0, -1, -1).adjusted(-1, -1, 1, 1));
}

ScaleBar* attachScaleBar(QWidget* view, const quvo::PixelSize& size, double elementsPerPixel, bool remove) {
    auto* area = qobject_cast<QAbstractScrollArea*>(view);
    // In a scroll area the bar must be a child of the viewport, where the picture is painted. A
    // null view ends in the return below.
    QWidget* host = area ? area->viewport() : view;
    if (!host)
        return nullptr;
    auto* bar = host->findChild<ScaleBar*>(QStringLiteral("scaleBar"), Qt::FindDirectChildrenOnly);
    // At most a quarter of the view wide, and never under 40 pixels of room.
    const double unitsPerPixel = size.width * elementsPerPixel;
    // For a pixel width of 0.25, 2 elements per screen pixel and a view 800 wide, a screen pixel
    // is 0.5 units and the 200 pixels of room stand for 100 units. If the round length is 100, the
    // bar is 100 / 0.5 = 200 pixels long.
    const double length = quvo::roundLength(std::max(host->width() / 4, 40) * unitsPerPixel);
    if (remove || !size.known() || size.perUnit || !(length > 0.0)) {
        // Deleting null does nothing, so taking away a bar that was never there is fine. A pointer
        // returned by an earlier call is invalid after this.
        delete bar;
        return nullptr;
    }
    if (!bar) {
        bar = new ScaleBar(host);
        // A child added to a parent that is already visible stays hidden until it is shown
        // explicitly.
        bar->show();
    }
    bar->setBar(static_cast<int>(std::lround(length / unitsPerPixel)),
                shortNumber(length) + QChar(' ') + QString::fromUtf8(quvo::unitLabel(size.unit)));
    // The hint depends on the length and label just set, so it must be read after setBar. No
    // layout places the bar and it does not follow its host, so this function has to be called
    // again when the view changes size.
    const QSize hint = bar->sizeHint();
    bar->setGeometry(kMargin, host->height() - hint.height() - kMargin, hint.width(), hint.height());
    bar->raise();
    return bar;
}

QImage withColourBar(const QImage& picture, const ColourBarContent& content) {
    ColourBar bar;
    bar.setContent(content);
    const QImage side = bar.picture(picture.height());
    // A picture 40 rows high gets a bar of 64 rows; the result is then 64 high, with 24 white rows
    // under the picture.
    QImage out(picture.width() + side.width(), std::max(picture.height(), side.height()), QImage::Format_RGB32);
    out.fill(Qt::white);
    QPainter p(&out);
    p.drawImage(0, 0, picture);
    p.drawImage(picture.width(), 0, side);
    return out;
}

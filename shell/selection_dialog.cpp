/*
 * Lets a selection be typed as four numbers, checked against the image and handed back as an area
 * or a line. The fields are the working state: fill() writes pixel values into them and read()
 * turns their text back into pixels, both through scaleOf(), so inUnit_ must match the unit the
 * text is written in. A change of unit is a read() in the old unit followed by a fill() in the new
 * one. accept() checks the result of read() against extent_ and closes the dialog only once area_
 * or line_ is set; otherwise the reason appears in the dialog and it stays open.
 */
#include "selection_dialog.h"

#include "analysis.h"
#include "number_input.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

#include <cmath>

namespace {
QString number(double v) { return QString::fromStdString(quvo::formatNumber(v)); }
}  // namespace

// A size that is unknown or has perUnit set is replaced by a default PixelSize before it is
// stored, so the later tests ask size_ and not the size argument.
SelectionDialog::SelectionDialog(Selection::Tool shape, const std::optional<Selection::Area>& area,
                                 const std::optional<QLineF>& line, QSize extent, const quvo::PixelSize& size,
                                 QWidget* parent)
    : QDialog(parent), shape_(shape), extent_(extent), size_(size.known() && !size.perUnit ? size : quvo::PixelSize{}) {
    setObjectName(QStringLiteral("selectionDialog"));
    setWindowTitle(tr("Selection"));
    auto* layout = new QVBoxLayout(this);
    const bool isLine = shape == Selection::Tool::line;
    layout->addWidget(new QLabel(isLine ? tr("The line's ends, between pixel centres (0 is the first pixel's centre):")
                                        : tr("The %1's top-left pixel and the numbers of pixels it covers:")
                                              .arg(shape == Selection::Tool::ellipse ? tr("ellipse's box")
                                                                                     : tr("rectangle"))));
    auto* form = new QFormLayout;
    // The first row names an area's fields, the second a line's. Both keep horizontal values at
    // even indices and vertical ones at odd indices, which scaleOf() relies on.
    const char* const names[2][4] = {{"&x:", "&y:", "&Width:", "&Height:"}, {"x&1:", "y1:", "x&2:", "y2:"}};
    const char* const objects[4] = {"x", "y", "width", "height"};
    for (int i = 0; i < 4; ++i) {
        fields_[i] = new QLineEdit;
        fields_[i]->setObjectName(QString::fromLatin1(objects[i]));
        form->addRow(tr(names[isLine ? 1 : 0][i]), fields_[i]);
    }
    unit_ = new QComboBox;
    unit_->setObjectName(QStringLiteral("unit"));
    unit_->addItem(tr("pixels"));
    if (size_.known())
        unit_->addItem(QString::fromUtf8(quvo::unitLabel(size_.unit)));
    unit_->setEnabled(size_.known());
    form->addRow(tr("&In:"), unit_);
    layout->addLayout(form);
    problem_ = new QLabel;
    problem_->setObjectName(QStringLiteral("problem"));
    problem_->setWordWrap(true);
    layout->addWidget(problem_);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
    layout->addWidget(buttons);
    connect(buttons, &QDialogButtonBox::accepted, this, &SelectionDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    // Index 1 exists only when a unit was added above, so index 0 is pixels and index 1 the unit.
    connect(unit_, &QComboBox::currentIndexChanged, this, [this](int index) { setInUnit(index == 1); });

    // Start from the selection of this shape, else from the whole image (the middle row for a line).
    std::array<double, 4> start{0, 0, double(extent.width()), double(extent.height())};
    if (isLine) {
        // A line runs between pixel centres, so its last x is the width less 1: an image 512 wide
        // and 5 high starts with (0, 2) to (511, 2). The max keeps a width of 0 from giving -1.
        start = {0, std::floor(extent.height() / 2.0), double(std::max(0, extent.width() - 1)),
                 std::floor(extent.height() / 2.0)};
        if (line)
            start = {line->x1(), line->y1(), line->x2(), line->y2()};
    } else if (area && area->shape == shape) {
        start = {double(area->rect.x()), double(area->rect.y()), double(area->rect.width()),
                 double(area->rect.height())};
    }
    // inUnit_ is still false here, so the start values are shown as pixels.
    fill(start);
    fields_[0]->setFocus();
    fields_[0]->selectAll();
}

double SelectionDialog::scaleOf(int field) const {
    if (!inUnit_)
        return 1.0;
    return field % 2 == 0 ? size_.width : size_.height;
}

// In the unit the product is cut to 9 significant digits, which keeps floating-point tails out of
// the fields. With 0.5 units to a pixel, 12 pixels show as 6, and read() gives 6 / 0.5 = 12 again.
void SelectionDialog::fill(const std::array<double, 4>& pixels) {
    for (int i = 0; i < 4; ++i)
        fields_[i]->setText(number(inUnit_ ? quvo::roundSignificant(pixels[i] * scaleOf(i), 9) : pixels[i]));
}

void SelectionDialog::setInUnit(bool inUnit) {
    // Without a known size a request for the unit becomes one for pixels, and usually ends at the
    // next test.
    inUnit = inUnit && size_.known();
    if (inUnit == inUnit_)
        return;
    QString ignored;
    // The fields must be read before inUnit_ changes, because read() divides by the scale of the
    // unit they were typed in.
    const auto now = read(ignored);
    inUnit_ = inUnit;
    // A call from code has to move the combo box as well. That emits currentIndexChanged and
    // enters this method again, but inUnit_ is already set, so the inner call returns at once.
    if (unit_->currentIndex() != (inUnit ? 1 : 0))
        unit_->setCurrentIndex(inUnit ? 1 : 0);
    // If a field could not be read there is nothing to convert, and the text stays as typed.
    if (now)
        fill(*now);
}

// Stops at the first field that fails and gives it the focus, so problem speaks of that field. The
// bounds of the image are left to accept().
std::optional<std::array<double, 4>> SelectionDialog::read(QString& problem) const {
    std::array<double, 4> v{};
    for (int i = 0; i < 4; ++i) {
        const std::optional<double> n = readNumber(fields_[i]->text());
        if (!n) {
            problem = tr("Each field needs a number (such as 12 or 12.5).");
            fields_[i]->setFocus();
            return std::nullopt;
        }
        v[i] = *n / scaleOf(i);
        // Areas are whole pixels: typed in the unit, the nearest.
        if (shape_ != Selection::Tool::line) {
            // With 0.5 units to a pixel, 6.2 typed is 12.4 pixels and becomes 12. In pixels, 12.4
            // is refused instead of rounded.
            if (inUnit_)
                v[i] = std::round(v[i]);
            else if (v[i] != std::round(v[i])) {
                problem = tr("x, y, width and height are whole numbers of pixels.");
                fields_[i]->setFocus();
                return std::nullopt;
            }
        }
    }
    return v;
}

void SelectionDialog::accept() {
    QString problem;
    const auto v = read(problem);
    if (v && shape_ == Selection::Tool::line) {
        // The largest coordinate is that of the last pixel's centre, so both ends may be 0 or the
        // limit itself.
        const double w = extent_.width() - 1, h = extent_.height() - 1;
        if ((*v)[0] < 0 || (*v)[2] < 0 || (*v)[0] > w || (*v)[2] > w || (*v)[1] < 0 || (*v)[3] < 0 ||
            (*v)[1] > h || (*v)[3] > h)
            problem = tr("The ends must lie on the image: x from 0 to %1, y from 0 to %2 pixels.")
                          .arg(number(w), number(h));
        else
            line_ = QLineF((*v)[0], (*v)[1], (*v)[2], (*v)[3]);
    } else if (v) {
        // These are already whole numbers from read(), so the int conversions below drop no
        // fraction. The far edge may touch the extent: on a width of 512, x 500 with width 12
        // passes and with width 13 is refused.
        const auto [x, y, w, h] = *v;
        if (w < 1 || h < 1)
            problem = tr("Width and height are at least 1 pixel.");
        else if (x < 0 || y < 0 || x + w > extent_.width() || y + h > extent_.height())
            problem = tr("The %1 must lie on the image of %2 x %3 pixels: x + width up to %2, y + height up to %3.")
                          .arg(shape_ == Selection::Tool::ellipse ? tr("ellipse") : tr("rectangle"))
                          .arg(extent_.width())
                          .arg(extent_.height());
        else
            area_ = Selection::Area{shape_, QRect(int(x), int(y), int(w), int(h))};
    }
    // Neither result is set when read() failed or a check above refused, and in each of these
    // cases problem holds the text to show.
    if (!area_ && !line_) {
        problem_->setText(problem);
        return;
    }
    QDialog::accept();
}

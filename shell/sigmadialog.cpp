/*
 * Builds a form from a list of argument declarations and returns the numbers typed, once they pass
 * the declared ranges and, if asked for, an increasing order. fields_ and arguments_ run in
 * parallel: index i means the same argument in both. ask() runs the whole course: it constructs
 * the dialog, sets the pixel width, executes it and fetches accepted(). OK leads to accept(),
 * which calls values(), which in turn reads each field through fieldValue(); a refusal is shown in
 * the dialog and leaves it open.
 */
#include "sigmadialog.h"

#include "analysis.h"
#include "pixel_size.h"
#include "number_input.h"

#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

#include <cmath>

namespace {

// A refusal as a sentence: "A sigma must be a finite number above 0."
QString sentence(const std::string& text) {
    QString s = QString::fromStdString(text);
    if (!s.isEmpty())
        s[0] = s[0].toUpper();
    return s;
}

}  // namespace

// The span and orderRefusal are kept as views, not copies, so the caller's declarations and text
// must outlive the dialog.
SigmaDialog::SigmaDialog(const QString& title, const QString& explanation, std::span<const quvo::Argument> arguments,
                         const std::vector<double>& values, const char* orderRefusal, QWidget* parent)
    : QDialog(parent), arguments_(arguments), orderRefusal_(orderRefusal) {
    setWindowTitle(title);
    setObjectName(QStringLiteral("sigmaDialog"));
    auto* layout = new QVBoxLayout(this);
    auto* text = new QLabel(explanation);
    text->setWordWrap(true);
    layout->addWidget(text);
    auto* form = new QFormLayout;
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        const quvo::Argument& arg = arguments[i];
        // values may be shorter than arguments; the fields beyond its end take their defaults. A
        // NaN leaves the field empty, so the user has to type something before OK succeeds.
        const double value = i < values.size() ? values[i] : arg.defaultValue;
        auto* field = new QLineEdit(std::isnan(value) ? QString() : QString::fromStdString(quvo::formatNumber(value)));
        field->setObjectName(QStringLiteral("sigma%1").arg(i + 1));
        field->setToolTip(QString::fromStdString(quvo::argumentLine(arg)));
        form->addRow(tr(arg.label ? arg.label : arg.symbol), field);
        fields_.push_back(field);
    }
    layout->addLayout(form);
    problem_ = new QLabel;
    problem_->setObjectName(QStringLiteral("problem"));
    problem_->setStyleSheet(QStringLiteral("color: #b00020"));
    problem_->hide();
    layout->addWidget(problem_);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
    connect(buttons, &QDialogButtonBox::accepted, this, &SigmaDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &SigmaDialog::reject);
    layout->addWidget(buttons);
    // The last value is offered selected, so that typing replaces it.
    if (!fields_.empty()) {
        fields_.front()->setFocus();
        fields_.front()->selectAll();
    }
}

// The checks run field by field and the first failure ends them, with the focus on the field to
// correct. The order of the values is looked at only when each of them is valid alone.
std::optional<std::vector<double>> SigmaDialog::values(QString& problem) const {
    std::vector<double> v;
    for (std::size_t i = 0; i < fields_.size(); ++i) {
        const quvo::Argument& arg = arguments_[i];
        QString lengthProblem;
        const std::optional<double> read = fieldValue(i, lengthProblem);
        // A length that was understood but cannot be converted has its own reason, which must come
        // before the general refusal below, since fieldValue() returns nothing in both cases.
        if (!lengthProblem.isEmpty()) {
            problem = lengthProblem;
            fields_[i]->setFocus();
            return std::nullopt;
        }
        // The 0 only stands in for a missing number; the test of read comes first, so it is never
        // judged or stored.
        const double s = read.value_or(0.0);
        if (!read || !quvo::inRange(arg, s)) {
            // The declaration's own refusal is preferred, else one is put together from the symbol
            // and the range. The bracket after it depends on what there is to say: "(in U;
            // fractions are fine)" with a unit U and a fractional type, one half of that with only
            // one of them, and no bracket with neither.
            QString why = sentence(arg.refusal ? arg.refusal : std::string(arg.symbol) + " must be " + quvo::rangeText(arg));
            const QString unit = QString::fromUtf8(quvo::unitText(arg.unit));
            const QString fractions = arg.type == quvo::ArgumentType::number ? tr("fractions are fine") : QString();
            if (!unit.isEmpty() && !fractions.isEmpty())
                why += tr(" (in %1; %2)").arg(unit, fractions);
            else if (!unit.isEmpty() || !fractions.isEmpty())
                why += QStringLiteral(" (%1)").arg(unit.isEmpty() ? fractions : tr("in %1").arg(unit));
            problem = why + QLatin1Char('.');
            fields_[i]->setFocus();
            return std::nullopt;
        }
        v.push_back(s);
    }
    // The increase is strict: 1, 2 passes and 2, 2 is refused. A single value has no neighbour and
    // passes. The focus goes to the first field, as the fault lies in the values together.
    if (orderRefusal_)
        for (std::size_t i = 1; i < v.size(); ++i)
            if (!(v[i - 1] < v[i])) {
                problem = sentence(orderRefusal_) + QLatin1Char('.');
                fields_[0]->setFocus();
                return std::nullopt;
            }
    return v;
}

// Returns nothing with problem left empty when the text is not readable, and nothing with problem
// set when it is a length but the pixel's width is not known.
std::optional<double> SigmaDialog::fieldValue(std::size_t i, QString& problem) const {
    const QString text = fields_[i]->text().trimmed();
    // A plain number is taken first and is not scaled, so a bare 4 in a field of pixels means 4
    // pixels.
    if (const std::optional<double> number = readNumber(text))
        return number;
    // Only a fractional value in pixels may be given as a length; for other arguments, text that
    // is not a number ends here.
    if (arguments_[i].unit != quvo::ArgumentUnit::pixels || arguments_[i].type != quvo::ArgumentType::number)
        return std::nullopt;
    // A decimal comma reads as the point.
    QString c = text;
    c.replace(QLatin1Char(','), QLatin1Char('.'));
    const std::optional<double> metres = quvo::parseLengthMetres(c.toStdString());
    if (!metres)
        return std::nullopt;
    // Written as a negation so that a NaN is refused along with 0 and negative widths. With a
    // pixel of 0.1 nm, 0.4nm passes and gives 0.4 / 0.1 = 4 pixels.
    if (!(pixelMetres_ > 0)) {
        problem = tr("A length needs an image with a pixel size (Image > Properties); give the value in pixels.");
        return std::nullopt;
    }
    return *metres / pixelMetres_;
}

// accepted_ is filled before the base class closes the dialog, so it is ready when exec() returns.
void SigmaDialog::accept() {
    QString problem;
    if (auto v = values(problem)) {
        accepted_ = *v;
        QDialog::accept();
        return;
    }
    problem_->setText(problem);
    problem_->show();
}

std::optional<std::vector<double>> SigmaDialog::ask(QWidget* parent, const QString& title, const QString& explanation,
                                                    std::span<const quvo::Argument> arguments,
                                                    const std::vector<double>& values, const char* orderRefusal,
                                                    double pixelMetres) {
    SigmaDialog dialog(title, explanation, arguments, values, orderRefusal, parent);
    // Must precede exec(): with the default of 0 a typed length would be refused.
    dialog.setPixelMetres(pixelMetres);
    if (dialog.exec() != QDialog::Accepted)
        return std::nullopt;
    return dialog.accepted();
}

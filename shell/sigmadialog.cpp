/*
 * Shows a modal form of number fields and hands the numbers back only once they pass the checks.
 * ask runs the dialog; OK leads to accept, which has values parse the fields, then either stores
 * the result and closes, or shows the reason and stays open. zeroAllowed picks both the rule for a
 * single field and its message.
 */
#include "sigmadialog.h"

#include "analysis.h"

#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QVBoxLayout>

#include <cmath>

SigmaDialog::SigmaDialog(const QString& title, const QString& explanation, const QStringList& labels,
                         const std::vector<double>& defaults, QWidget* parent, bool zeroAllowed)
    : QDialog(parent), zeroAllowed_(zeroAllowed) {
    setWindowTitle(title);
    setObjectName(QStringLiteral("sigmaDialog"));
    auto* layout = new QVBoxLayout(this);
    auto* text = new QLabel(explanation);
    text->setWordWrap(true);
    layout->addWidget(text);
    auto* form = new QFormLayout;
    // The labels decide how many fields there are: a missing default becomes 1 and surplus
    // defaults are ignored.
    for (int i = 0; i < labels.size(); ++i) {
        auto* field = new QLineEdit(QString::fromStdString(
            quvo::formatNumber(i < static_cast<int>(defaults.size()) ? defaults[static_cast<std::size_t>(i)] : 1.0)));
        field->setObjectName(QStringLiteral("sigma%1").arg(i + 1));
        form->addRow(labels[i], field);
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

// Stops at the first field refused and moves the focus there; problem is written only on refusal.
std::optional<std::vector<double>> SigmaDialog::values(QString& problem) const {
    std::vector<double> v;
    for (QLineEdit* field : fields_) {
        // The decimal point always works; the user's own decimal sign too.
        bool ok = false;
        const QString text = field->text().trimmed();
        // The order decides text that both locales can read: "1.500" is 1.5 here even where the
        // point groups thousands. An empty field fails both attempts.
        double s = QLocale::c().toDouble(text, &ok);
        if (!ok)
            s = QLocale().toDouble(text, &ok);
        const bool valid = ok && (zeroAllowed_ ? std::isfinite(s) && s >= 0 : quvo::validSigma(s));
        if (!valid) {
            problem = zeroAllowed_
                          ? tr("The width must be a finite number from 0 up (in pixels; fractions are fine).")
                          : tr("A sigma must be a finite number above 0 (in pixels; fractions are fine).");
            field->setFocus();
            return std::nullopt;
        }
        v.push_back(s);
    }
    // Holds for any dialog with exactly two fields, with zeroAllowed too. Equal values are
    // refused: 1 and 2 pass, 2 and 2 do not.
    if (v.size() == 2 && !(v[0] < v[1])) {
        problem = tr("The first sigma must be smaller than the second.");
        fields_[0]->setFocus();
        return std::nullopt;
    }
    return v;
}

void SigmaDialog::accept() {
    QString problem;
    if (auto v = values(problem)) {
        // Stored before the base accept ends exec, because ask reads the values right after it.
        accepted_ = *v;
        QDialog::accept();
        return;
    }
    problem_->setText(problem);
    problem_->show();
}

std::optional<std::vector<double>> SigmaDialog::ask(QWidget* parent, const QString& title,
                                                    const QString& explanation, const QStringList& labels,
                                                    const std::vector<double>& defaults, bool zeroAllowed) {
    SigmaDialog dialog(title, explanation, labels, defaults, parent, zeroAllowed);
    if (dialog.exec() != QDialog::Accepted)
        return std::nullopt;
    // The values are copied into the result before the local dialog is destroyed.
    return dialog.accepted();
}

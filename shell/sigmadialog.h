// The small dialog that asks the Gaussian filters for their sigma (or, for
// the band-pass, the two of them). It refuses what quvo-tool refuses: a
// sigma that is not a finite number above 0, and a band whose first sigma
// is not smaller than its second.
#pragma once

#include <QDialog>

#include <optional>
#include <vector>

class QLabel;
class QLineEdit;

class SigmaDialog : public QDialog {
    Q_OBJECT

public:
    // One field per label, filled with the defaults.
    // With zeroAllowed the fields take any finite number from 0 up (a width, not a sigma).
    SigmaDialog(const QString& title, const QString& explanation, const QStringList& labels,
                const std::vector<double>& defaults, QWidget* parent = nullptr, bool zeroAllowed = false);

    // The sigmas, or the reason they are refused.
    std::optional<std::vector<double>> values(QString& problem) const;
    // The values after OK (empty before).
    const std::vector<double>& accepted() const { return accepted_; }

    void accept() override;

    // Asks and returns the sigmas, or nothing when the user cancels.
    static std::optional<std::vector<double>> ask(QWidget* parent, const QString& title,
                                                  const QString& explanation, const QStringList& labels,
                                                  const std::vector<double>& defaults, bool zeroAllowed = false);

private:
    std::vector<QLineEdit*> fields_;
    QLabel* problem_ = nullptr;
    std::vector<double> accepted_;
    bool zeroAllowed_ = false;
};

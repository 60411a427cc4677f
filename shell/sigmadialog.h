// The small dialog that asks an operation for its numbers (the Gaussian
// filters' sigmas, the mask's edge width). Its fields and their checks are
// made from the arguments' declarations, so that it refuses what quvo-tool
// refuses, with the same reasons.
#pragma once

#include "operations.h"

#include <QDialog>

#include <optional>
#include <span>
#include <vector>

class QLabel;
class QLineEdit;

class SigmaDialog : public QDialog {
    Q_OBJECT

public:
    // One field per argument (its label), filled with values (else the
    // argument's default). orderRefusal: the values must increase, and this
    // is said when they do not.
    SigmaDialog(const QString& title, const QString& explanation, std::span<const quvo::Argument> arguments,
                const std::vector<double>& values, const char* orderRefusal = nullptr, QWidget* parent = nullptr);

    // The width of the image's pixel in metres: a value in pixels may then
    // be typed as a length (0.4nm). 0, the default: the image has no size.
    void setPixelMetres(double metres) { pixelMetres_ = metres; }

    // The values, or the reason they are refused.
    std::optional<std::vector<double>> values(QString& problem) const;
    // The values after OK (empty before).
    const std::vector<double>& accepted() const { return accepted_; }

    void accept() override;

    // Asks and returns the values, or nothing when the user cancels.
    static std::optional<std::vector<double>> ask(QWidget* parent, const QString& title, const QString& explanation,
                                                  std::span<const quvo::Argument> arguments,
                                                  const std::vector<double>& values,
                                                  const char* orderRefusal = nullptr, double pixelMetres = 0.0);

private:
    std::span<const quvo::Argument> arguments_;
    const char* orderRefusal_ = nullptr;
    double pixelMetres_ = 0.0;
    // A field's value: a number, or a length in a unit for a value in pixels.
    std::optional<double> fieldValue(std::size_t i, QString& problem) const;
    std::vector<QLineEdit*> fields_;
    QLabel* problem_ = nullptr;
    std::vector<double> accepted_;
};

// Image > Selection...: the selection's numbers typed in, x, y, width and
// height of a rectangle or an ellipse (or the ends of a line), in pixels or
// in the unit of the pixel size.
#pragma once

#include "pixel_size.h"
#include "selection.h"

#include <QDialog>
#include <QLineF>
#include <QRect>
#include <QSize>

#include <array>
#include <optional>

class QComboBox;
class QLabel;
class QLineEdit;

class SelectionDialog : public QDialog {
    Q_OBJECT

public:
    // shape: what is typed (a line, or the area's shape); the fields start
    // from the current selection when there is one of that shape.
    SelectionDialog(Selection::Tool shape, const std::optional<Selection::Area>& area,
                    const std::optional<QLineF>& line, QSize extent, const quvo::PixelSize& size,
                    QWidget* parent = nullptr);

    void accept() override;
    // After OK: the area (whole pixels, on the image) or the line (ends on
    // the image's element centres).
    std::optional<Selection::Area> area() const { return area_; }
    std::optional<QLineF> line() const { return line_; }

    // In the unit rather than in pixels (only with a known pixel size).
    void setInUnit(bool inUnit);

private:
    // The fields' values in pixels, or none with the reason in problem.
    std::optional<std::array<double, 4>> read(QString& problem) const;
    void fill(const std::array<double, 4>& pixels);
    double scaleOf(int field) const;  // unit per pixel of a field, 1 in pixels

    Selection::Tool shape_;
    QSize extent_;
    quvo::PixelSize size_;
    std::array<QLineEdit*, 4> fields_{};
    QComboBox* unit_ = nullptr;
    QLabel* problem_ = nullptr;
    bool inUnit_ = false;
    std::optional<Selection::Area> area_;
    std::optional<QLineF> line_;
};

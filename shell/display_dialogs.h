// The dialogs and overlays of the Image menu: the display range with a small
// histogram of the values, the pixel size, the colour bar beside the picture
// and the scale bar over it.
#pragma once

#include "display_maps.h"
#include "pixel_size.h"

#include <QDialog>
#include <QWidget>

#include <optional>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;

// Auto's and Full's ranges over every frame of a series.
struct FrameRanges {
    std::optional<quvo::DisplayRange> automatic, full;
};

// What the Display Range dialog gives back: the range (none after Reset)
// and the colour of the values that are not finite.
struct DisplayRangeChoice {
    std::optional<quvo::DisplayRange> range;
    quvo::Rgb nonFinite;
};

// Minimum and maximum of the values the picture spans; Auto and Full fill
// them, Reset takes the range away (the picture as the byte plane shows it).
// Given the ranges of every frame, it offers "All frames" for Auto and Full.
// A colour button chooses the colour of the values that are not finite.
class DisplayRangeDialog : public QDialog {
    Q_OBJECT

public:
    DisplayRangeDialog(const Farray& values, const std::optional<quvo::DisplayRange>& current,
                       QWidget* parent = nullptr, const std::optional<FrameRanges>& allFrames = std::nullopt,
                       quvo::Rgb nonFinite = quvo::ViewLook{}.nonFinite);

    // After OK: the range, or none after Reset.
    const std::optional<quvo::DisplayRange>& chosen() const { return chosen_; }
    void accept() override;
    // The colour of the values that are not finite, as the button shows it.
    quvo::Rgb nonFiniteColour() const { return nonFinite_; }
    void setNonFiniteColour(quvo::Rgb colour);

    // What was chosen; nothing when the user cancels.
    static std::optional<DisplayRangeChoice> ask(QWidget* parent, const Farray& values,
                                                 const std::optional<quvo::DisplayRange>& current,
                                                 const std::optional<FrameRanges>& allFrames = std::nullopt,
                                                 quvo::Rgb nonFinite = quvo::ViewLook{}.nonFinite);

private:
    void show(const std::optional<quvo::DisplayRange>& range);
    class QPushButton* colourButton_ = nullptr;
    quvo::Rgb nonFinite_;

    QLineEdit* lo_ = nullptr;
    QLineEdit* hi_ = nullptr;
    QLabel* problem_ = nullptr;
    class RangeHistogram* histogram_ = nullptr;
    QCheckBox* allFramesBox_ = nullptr;
    std::optional<quvo::DisplayRange> full_, auto_, chosen_;
    std::optional<FrameRanges> allFrames_;
    bool reset_ = false;
};

// Width, height and unit of a pixel (or pixels, for none).
class PixelSizeDialog : public QDialog {
    Q_OBJECT

public:
    // With values, the dialog also says how many of them are not finite.
    PixelSizeDialog(const quvo::PixelSize& current, QWidget* parent = nullptr, const Farray* values = nullptr);
    const quvo::PixelSize& chosen() const { return chosen_; }
    void accept() override;

    static std::optional<quvo::PixelSize> ask(QWidget* parent, const quvo::PixelSize& current,
                                              const Farray* values = nullptr);

private:
    QLineEdit* width_ = nullptr;
    QLineEdit* height_ = nullptr;
    QComboBox* unit_ = nullptr;
    QLabel* problem_ = nullptr;
    quvo::PixelSize chosen_;
};

// What a colour bar shows: the map's colours, the marks of the values and
// the values' unit (or "level" where the marks count byte levels).
struct ColourBarContent {
    quvo::ColourMap map = quvo::ColourMap::grey;
    quvo::BarScale scale;
    QString unit;
    bool operator==(const ColourBarContent&) const = default;
};

// The colour bar: the map's 256 colours from bottom to top, the unit above
// them and the marks beside them.
class ColourBar : public QWidget {
    Q_OBJECT

public:
    explicit ColourBar(QWidget* parent = nullptr);
    void setContent(const ColourBarContent& content);
    const ColourBarContent& content() const { return content_; }
    // The text of each mark, bottom first.
    QStringList labels() const;
    QSize sizeHint() const override;
    // The bar as a picture of the given height, for the export.
    QImage picture(int height) const;

protected:
    void paintEvent(QPaintEvent*) override;

private:
    void drawBar(QPainter& p, QRect area) const;
    ColourBarContent content_;
};

// A bar of a round length in the pixel size's unit, labelled with it, over
// the bottom-left corner of the picture.
class ScaleBar : public QWidget {
    Q_OBJECT

public:
    explicit ScaleBar(QWidget* parent = nullptr);
    // A bar `pixels` long on screen, standing for `label`.
    void setBar(int pixels, const QString& label);
    int barPixels() const { return pixels_; }
    const QString& label() const { return label_; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent*) override;

private:
    int pixels_ = 0;
    QString label_;
};

// Puts a scale bar on the view's viewport at its bottom-left corner for the
// pixel size at the given elements per screen pixel (screen pixels per
// element: num / den), or takes it away when remove is true or the size is
// none or one per unit; null then.
ScaleBar* attachScaleBar(QWidget* view, const quvo::PixelSize& size, double elementsPerPixel, bool remove = false);

// The picture with the bar beside it, on white.
QImage withColourBar(const QImage& picture, const ColourBarContent& content);
